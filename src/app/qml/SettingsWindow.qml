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

    Column {
        anchors.fill: parent
        anchors.margins: 32
        spacing: 12

        Eyebrow {
            text: "Settings"
        }
        Text {
            objectName: "settingsTitle"
            text: "Settings"
            font: Quarix.font(Quarix.interTight, Font.Bold, 26)
            color: Quarix.textPrimary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

    ErrorBannerOverlay {
        objectName: "settingsErrorOverlay"
    }
}
