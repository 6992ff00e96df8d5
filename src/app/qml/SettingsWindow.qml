import QtQuick
import QtQuick.Controls
import Vantrel

// The settings window: the settings page at a fixed 900 × 720, under the store's error banner.
Window {
    id: settingsWindow
    objectName: "settingsWindow"
    title: "Vantrel"
    width: 900
    height: 720
    minimumWidth: 900
    maximumWidth: 900
    minimumHeight: 720
    maximumHeight: 720
    visible: false
    color: Quarix.bg

    // Sheets open in the window's overlay and keep this much free at the top for the error banner.
    readonly property real errorBannerRoom: errorOverlay.reservedHeight

    // First in the focus chain, as it is first on screen; the page keeps the room it takes.
    ErrorBannerOverlay {
        id: errorOverlay
        objectName: "settingsErrorOverlay"
        content: page
    }

    SettingsView {
        id: page
        objectName: "settingsWindowPage"
        anchors.fill: parent
        anchors.topMargin: errorOverlay.reservedHeight

        // Shows while a sheet of the page is open.
        readonly property Item popupLayer: Overlay.overlay
    }

    // Ctrl+W and Escape close the window, as they close any dialog; an open sheet takes Escape first.
    Shortcut {
        objectName: "settingsCloseShortcut"
        sequences: [StandardKey.Close]
        onActivated: settingsWindow.close()
    }
    Shortcut {
        objectName: "settingsEscapeShortcut"
        sequence: "Escape"
        enabled: !(page.popupLayer && page.popupLayer.visible)
        onActivated: settingsWindow.close()
    }
}
