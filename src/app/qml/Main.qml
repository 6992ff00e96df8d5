import QtQuick
import QtQuick.Controls
import Vantrel

ApplicationWindow {
    id: mainWindow
    objectName: "mainWindow"
    title: "Vantrel"
    width: 1280
    height: 820
    minimumWidth: 1100
    minimumHeight: 760
    visible: false
    color: Quarix.bg

    // Sheets open in the window's overlay and keep this much free at the top for the error banner.
    readonly property real errorBannerRoom: rootView.errorBannerRoom

    RootView {
        id: rootView
        anchors.fill: parent
    }

    // The settings window and the About dialog are made by the shell when first opened.

    // Application-wide: they work from every window.
    Shortcut {
        objectName: "settingsShortcut"
        sequence: "Ctrl+,"
        context: Qt.ApplicationShortcut
        onActivated: Shell.openSettingsWindow()
    }
    Shortcut {
        objectName: "aboutShortcut"
        sequence: "F1"
        context: Qt.ApplicationShortcut
        onActivated: Shell.openAboutDialog()
    }
    Shortcut {
        objectName: "quitShortcut"
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: Shell.quit()
    }
}
