import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vantrel

// One titled JSON text of a step record. `content` is the text to show (undefined for none): in a
// sunken well, selectable, at most 900 characters and 8 lines of it; hovering shows it whole.
ColumnLayout {
    id: block

    property string title
    property var content

    readonly property bool hasContent: content !== undefined && content !== null && String(content) !== ""
    readonly property string shownText: hasContent ? RunDetailRules.wellText(String(content)) : ""

    spacing: 6

    Text {
        objectName: "jsonTitle"
        text: block.title
        font: Quarix.font(Quarix.mono, Font.DemiBold, 10)
        color: Quarix.textMuted
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Text {
        objectName: "jsonNoData"
        visible: !block.hasContent
        text: "No data"
        font: Quarix.font(Quarix.inter, Font.Normal, 12)
        color: Quarix.textMuted
        Accessible.role: Accessible.StaticText
        Accessible.name: block.title + ": " + text
        Accessible.ignored: !visible
    }

    SunkenWell {
        id: well
        objectName: "jsonWell"
        visible: block.hasContent
        Layout.fillWidth: true
        radius: 8

        Item {
            implicitWidth: 100
            // Eight lines at most; the rest stays behind the clip, marked by an ellipsis.
            implicitHeight: Math.min(edit.implicitHeight, 8 * metrics.lineSpacing + edit.topPadding
                                     + edit.bottomPadding)
            clip: true

            FontMetrics {
                id: metrics
                font: edit.font
            }

            SelectableText {
                id: edit
                objectName: "jsonText"
                width: parent.width
                plainText: block.shownText
                ringAround: well
                ringRadius: well.radius
                padding: 12
                font: Quarix.font(Quarix.mono, Font.Normal, 12)
                color: Quarix.textPrimary
                Accessible.role: Accessible.EditableText
                Accessible.name: block.title
            }

            Rectangle {
                objectName: "jsonMore"
                visible: edit.implicitHeight > parent.height + 1
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 4
                width: more.implicitWidth + 8
                height: more.implicitHeight
                radius: 4
                color: Quarix.bgSunken
                Text {
                    id: more
                    anchors.centerIn: parent
                    text: "\u2026"
                    font: Quarix.font(Quarix.mono, Font.Normal, 12)
                    color: Quarix.textMuted
                    Accessible.ignored: true
                }
            }

            HoverHandler {
                id: hover
            }
            ToolTip.text: hover.hovered ? RunDetailRules.helpText(String(block.content)) : ""
            ToolTip.visible: hover.hovered && block.hasContent
            ToolTip.delay: 500
        }
    }
}
