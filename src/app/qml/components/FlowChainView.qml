import QtQuick
import Vantrel

// A workflow's steps as a horizontal chain of nodes joined by short connectors, scrolling sideways
// when it is wider than its place. `steps` holds maps with a step's id, title, accent and
// requiresNetwork.
Flickable {
    id: root

    property var steps: []

    implicitHeight: chain.implicitHeight
    contentWidth: chain.implicitWidth
    contentHeight: chain.implicitHeight
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    Row {
        id: chain
        spacing: 2

        Repeater {
            model: root.steps

            Row {
                id: link
                required property var modelData
                required property int index
                readonly property color kindColor: Quarix[LiveStepRules.kindColorToken(modelData.accent)]

                anchors.verticalCenter: parent.verticalCenter
                spacing: 2

                Rectangle {
                    objectName: "chainNode"
                    property string stepID: link.modelData.id
                    property color kindColor: link.kindColor
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(128, lines.implicitWidth + 28)
                    height: lines.implicitHeight + 20
                    radius: 8
                    color: Quarix.alpha(link.kindColor, 0.08)
                    border.width: 1
                    border.color: Quarix.alpha(link.kindColor, 0.16)

                    Column {
                        id: lines
                        x: 14
                        y: 10
                        spacing: 5

                        Row {
                            spacing: 6
                            Text {
                                objectName: "chainCheckmark"
                                anchors.verticalCenter: parent.verticalCenter
                                visible: link.index === 0
                                text: Quarix.glyph("checkmark")
                                color: Quarix.textPrimary
                                font.family: Quarix.icons
                                font.pixelSize: 10
                                font.bold: true
                                Accessible.ignored: true
                            }
                            Text {
                                objectName: "chainNodeTitle"
                                anchors.verticalCenter: parent.verticalCenter
                                text: link.modelData.title
                                maximumLineCount: 1
                                color: Quarix.textPrimary
                                font.family: Quarix.interTight
                                font.weight: Quarix.faceWeight(Quarix.interTight, Font.Medium)
                                font.pixelSize: 13
                                Accessible.name: text !== "" ? text : kindWord.text
                            }
                        }
                        Row {
                            spacing: 6
                            NetworkBadge {
                                objectName: "chainNetworkBadge"
                                anchors.verticalCenter: parent.verticalCenter
                                visible: link.modelData.requiresNetwork === true
                                label: "Network"
                            }
                            Text {
                                id: kindWord
                                objectName: "chainKindWord"
                                anchors.verticalCenter: parent.verticalCenter
                                text: LiveStepRules.kindWord(link.modelData.accent)
                                color: link.kindColor
                                font.family: Quarix.mono
                                font.weight: Quarix.faceWeight(Quarix.mono, Font.Normal)
                                font.pixelSize: 10
                                Accessible.name: text
                            }
                        }
                    }
                }

                Rectangle {
                    objectName: "chainConnector"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: link.index < root.steps.length - 1
                    width: 18
                    height: 1
                    color: Quarix.alpha(Quarix.ink, 0.2)
                }
            }
        }
    }
}
