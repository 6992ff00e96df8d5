import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vantrel

// A small label over a value, exactly 100 wide, for list rows. A value too long for one line ends
// in an ellipsis and shows whole as its tooltip.
Item {
    id: metric

    property string label
    property string value

    implicitWidth: 100
    width: 100
    implicitHeight: column.implicitHeight
    Layout.preferredWidth: 100
    Layout.minimumWidth: 100
    Layout.maximumWidth: 100

    ColumnLayout {
        id: column
        width: 100
        spacing: 2

        Text {
            objectName: "metricLabel"
            Layout.preferredWidth: 100
            text: metric.label
            font: Quarix.font(Quarix.mono, Font.Normal, 10)
            color: Quarix.textMuted
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text === ""
        }
        Text {
            id: valueText
            objectName: "metricValue"
            Layout.preferredWidth: 100
            text: metric.value
            font: Quarix.font(Quarix.interTight, Font.DemiBold, 13)
            color: Quarix.textPrimary
            maximumLineCount: 1
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text === ""

            HoverHandler {
                id: hover
            }
            ToolTip.text: metric.value
            ToolTip.visible: hover.hovered && metric.value !== ""
            ToolTip.delay: 500
        }
    }
}
