import QtQuick
import QtQuick.Controls
import Vantrel

// The settings window: the settings page at a fixed 900 × 720, with the store's error banner over it.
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

    // First in the focus chain, as it is first on screen; it draws over the page by itself.
    ErrorBannerOverlay {
        objectName: "settingsErrorOverlay"
    }

    SettingsView {
        objectName: "settingsWindowPage"
        anchors.fill: parent
    }
}
