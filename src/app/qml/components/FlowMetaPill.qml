import QtQuick
import Vantrel

// One small fact of a workflow card: a label above its value.
Column {
    id: root

    property string label: ""
    property string value: ""

    spacing: 2

    Text {
        objectName: "flowMetaPillLabel"
        text: root.label
        color: Quarix.textMuted
        font.family: Quarix.mono
        font.weight: Quarix.faceWeight(Quarix.mono, Font.Normal)
        font.pixelSize: 10
        Accessible.name: root.label
    }
    Text {
        objectName: "flowMetaPillValue"
        text: root.value
        color: Quarix.textPrimary
        font.family: Quarix.inter
        font.weight: Quarix.faceWeight(Quarix.inter, Font.Medium)
        font.pixelSize: 12
        // An empty value still has something to say.
        Accessible.name: root.value !== "" ? root.value : root.label
    }
}
