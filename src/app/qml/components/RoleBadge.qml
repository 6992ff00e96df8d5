import QtQuick
import Vantrel

// The capsule naming a step's kind: deterministic, LLM or human.
Rectangle {
    id: root

    // "deterministic", "llm" or "human".
    property string accent: "deterministic"
    readonly property color accentColor: Quarix[LiveStepRules.kindColorToken(accent)]
    readonly property string word: LiveStepRules.kindWord(accent)

    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 4
    radius: height / 2
    color: Quarix.alpha(accentColor, 0.1)

    Text {
        id: label
        objectName: "roleBadgeLabel"
        anchors.centerIn: parent
        text: root.word
        color: root.accentColor
        font.family: Quarix.mono
        font.weight: Quarix.faceWeight(Quarix.mono, Font.DemiBold)
        font.pixelSize: 11
        font.capitalization: Font.AllUppercase
        Accessible.name: root.word
    }
}
