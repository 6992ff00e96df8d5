import QtQuick
import QtQuick.Controls.Basic
import Vantrel

// The round close control of the detail sheets: a muted "xmark" on a sunken circle, no chrome.
// Pressing it calls `dismiss`.
AbstractButton {
    id: button

    property var dismiss: null

    implicitWidth: 28
    implicitHeight: 28
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: "Close"
    // Enter closes as Space does.
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    background: Rectangle {
        radius: width / 2
        color: Quarix.bgSunken

        FocusRing {
            shown: button.activeFocus
            controlRadius: parent.radius
        }
    }
    contentItem: Text {
        text: Quarix.glyph("xmark")
        font.family: Quarix.icons
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: Quarix.textMuted
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Accessible.ignored: true
    }

    onClicked: if (button.dismiss) button.dismiss()
}
