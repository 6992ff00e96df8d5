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
    implicitHeight: valueText.y + valueText.implicitHeight
    Layout.preferredWidth: 100
    Layout.minimumWidth: 100
    Layout.maximumWidth: 100

    // The label over the value, placed by hand: metrics sit in every row of long lists, where a
    // layout per metric would cost more than its two texts.
    Text {
        id: labelText
        objectName: "metricLabel"
        width: 100
        text: metric.label
        font: Quarix.metricLabelFont
        color: Quarix.textMuted
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }
    Text {
        id: valueText
        objectName: "metricValue"
        y: labelText.implicitHeight + 2
        width: 100
        text: metric.value
        font: Quarix.metricValueFont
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
