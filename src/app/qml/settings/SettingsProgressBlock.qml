import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vantrel

// A long settings action under way: a bar held at the step's fixed value, and the step's label.
ColumnLayout {
    id: block

    property real value
    property string label

    spacing: 8

    ProgressBar {
        objectName: "progressBar"
        Layout.fillWidth: true
        from: 0
        to: 1
        value: block.value
        Accessible.name: block.label
        background: Rectangle {
            implicitWidth: 200
            implicitHeight: 6
            radius: 3
            color: Quarix.border
        }
        contentItem: Item {
            implicitHeight: 6
            Rectangle {
                width: parent.width * block.value
                height: parent.height
                radius: 3
                color: Quarix.signal
            }
        }
    }
    Text {
        objectName: "progressLabel"
        Layout.fillWidth: true
        text: block.label
        font: Quarix.font(Quarix.mono, Font.Normal, 10)
        color: Quarix.textMuted
        elide: Text.ElideRight
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
