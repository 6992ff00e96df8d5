import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vantrel

// One label over one value in a small card; a value too long for two lines ends in an ellipsis and
// shows whole as its hover help.
Card {
    id: card

    property string label
    property string value

    radius: 8

    Item {
        implicitWidth: column.implicitWidth + 24
        implicitHeight: column.implicitHeight + 24

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 12
            spacing: 4

            Text {
                objectName: "metaLabel"
                Layout.fillWidth: true
                text: card.label
                font: Quarix.font(Quarix.mono, Font.Normal, 11)
                color: Quarix.textMuted
                elide: Text.ElideRight
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "metaValue"
                Layout.fillWidth: true
                text: card.value
                font: Quarix.font(Quarix.inter, Font.Medium, 13)
                color: Quarix.textPrimary
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                Accessible.role: Accessible.StaticText
                Accessible.name: card.label + ": " + card.value

                HoverHandler {
                    id: hover
                }
                ToolTip.text: card.value
                ToolTip.visible: hover.hovered && card.value !== ""
                ToolTip.delay: 500
            }
        }
    }
}
