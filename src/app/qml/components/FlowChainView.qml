import QtQuick
import Vantrel

// A workflow's steps as a chain of nodes joined by short connectors, read left to right. A chain
// wider than its place wraps onto further rows rather than scrolling, so that every step shows at
// once and nothing of it waits behind a sideways scroll that the keyboard cannot reach; the
// connector that would end a row is left out of sight. A node grows with its title but never past
// the chain's width: a longer title is elided (its accessible name keeps it whole). `steps` holds
// maps with a step's id, title, accent and requiresNetwork. The chain takes its width from its
// place.
Item {
    id: root

    property var steps: []

    // Node, 2, connector, 2: the next node starts 22 after a node ends.
    readonly property int connectorRoom: 22
    // Between rows. Each link carries it below itself; the last row's is not part of the chain.
    readonly property int rowGap: 10

    implicitHeight: Math.max(0, chain.implicitHeight - rowGap)

    Flow {
        id: chain
        width: root.width
        flow: Flow.LeftToRight

        // Whether a link ends its row is known only once the row is laid out; hiding a connector
        // changes no size, so this never lays the chain out again.
        onPositioningComplete: {
            for (let i = 0; i < links.count; ++i) {
                const link = links.itemAt(i)
                const next = links.itemAt(i + 1)
                if (link) link.endsRow = !next || next.y !== link.y
            }
        }

        Repeater {
            id: links
            model: root.steps

            Item {
                id: link
                required property var modelData
                required property int index
                readonly property color kindColor: Quarix[LiveStepRules.kindColorToken(modelData.accent)]
                readonly property bool hasConnector: index < root.steps.length - 1
                property bool endsRow: false

                width: node.width + (hasConnector ? root.connectorRoom : 0)
                height: node.height + root.rowGap

                Rectangle {
                    id: node
                    objectName: "chainNode"
                    property string stepID: link.modelData.id
                    property color kindColor: link.kindColor
                    // The widest a node may be and still stand in a row of its own, connector included.
                    readonly property real widest: root.width > 0
                        ? Math.max(128, root.width - (link.hasConnector ? root.connectorRoom : 0))
                        : Number.POSITIVE_INFINITY
                    width: Math.min(widest, Math.max(128, lines.implicitWidth + 28))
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
                                id: checkmark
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
                                width: Math.min(implicitWidth,
                                                node.widest - 28 - (checkmark.visible ? checkmark.implicitWidth + 6 : 0))
                                text: link.modelData.title
                                maximumLineCount: 1
                                elide: Text.ElideRight
                                color: Quarix.textPrimary
                                font.family: Quarix.interTight
                                font.weight: Quarix.faceWeight(Quarix.interTight, Font.Medium)
                                font.pixelSize: 13
                                Accessible.name: text !== "" ? text : kindWord.text
                            }
                        }
                        Row {
                            // As tall with the badge as without it: the nodes of a row stand even.
                            height: Math.max(badge.implicitHeight, kindWord.implicitHeight)
                            spacing: 6
                            NetworkBadge {
                                id: badge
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
                    x: node.width + 2
                    anchors.verticalCenter: node.verticalCenter
                    visible: link.hasConnector
                    opacity: link.endsRow ? 0 : 1
                    width: 18
                    height: 1
                    color: Quarix.alpha(Quarix.ink, 0.2)
                }
            }
        }
    }
}
