import QtQuick
import Vantrel

// A statistic's figure: a leading currency sign, when there is one, small (18) beside the number
// (32), both on one baseline, 2 apart.
Item {
    id: statValue

    property string value
    readonly property var parts: ComponentRules.statValueParts(value)
    readonly property bool hasPrefix: parts.prefix !== ""

    implicitWidth: (hasPrefix ? prefixText.implicitWidth + 2 : 0) + numberText.implicitWidth
    implicitHeight: numberText.implicitHeight

    Accessible.role: Accessible.StaticText
    Accessible.name: value

    Text {
        id: prefixText
        objectName: "statPrefix"
        visible: statValue.hasPrefix
        anchors.baseline: numberText.baseline
        text: statValue.parts.prefix
        font: Quarix.font(Quarix.interTight, Font.Bold, 18)
        color: Quarix.textPrimary
        Accessible.ignored: true
    }
    Text {
        id: numberText
        objectName: "statNumber"
        x: statValue.hasPrefix ? prefixText.implicitWidth + 2 : 0
        width: Math.max(0, statValue.width - x)
        text: statValue.parts.number
        font.family: Quarix.interTight
        font.weight: Quarix.faceWeight(Quarix.interTight, Font.Bold)
        font.pixelSize: 32
        font.letterSpacing: -0.6
        color: Quarix.textPrimary
        maximumLineCount: 1
        elide: Text.ElideRight
        Accessible.ignored: true
    }
}
