import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vantrel

// The workflow's steps in order, numbered from 1; pressing one asks for its detail sheet.
SectionCard {
    id: card

    property var flow: ({})
    readonly property var steps: flow.steps || []

    // A copy of the pressed step, so the sheet keeps it while the store rebuilds the workflow.
    signal stepPicked(var step)

    title: "Step overview"
    subtitle: flow.stepCountLabel || ""

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 10

        Repeater {
            model: card.steps.length

            AbstractButton {
                id: row
                required property int index
                readonly property var step: card.steps[index] || ({})

                objectName: "stepRow" + index
                Layout.fillWidth: true
                hoverEnabled: true
                focusPolicy: Qt.StrongFocus
                padding: 0
                Accessible.role: Accessible.Button
                Accessible.name: (index + 1) + ". " + (step.title || "")
                // Enter opens the step as Space does.
                Keys.onReturnPressed: row.clicked()
                Keys.onEnterPressed: row.clicked()
                onClicked: card.stepPicked(Object.assign({}, row.step))

                background: FocusRing {
                    shown: row.activeFocus
                    controlRadius: 6
                }

                contentItem: RowLayout {
                    spacing: 8

                    Rectangle {
                        implicitWidth: 28
                        implicitHeight: 28
                        radius: 14
                        color: Quarix.withOpacity(Quarix.textMuted, 0.12)
                        Accessible.ignored: true

                        Text {
                            objectName: "stepNumber"
                            anchors.centerIn: parent
                            text: String(row.index + 1)
                            font: Quarix.font(Quarix.mono, Font.Normal, 12)
                            color: Quarix.textPrimary
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2

                        Text {
                            objectName: "stepRowTitle"
                            Layout.fillWidth: true
                            text: row.step.title || ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font: Quarix.font(Quarix.interTight, Font.DemiBold, 13)
                            color: Quarix.textPrimary
                            Accessible.ignored: true
                        }
                        RowLayout {
                            spacing: 8

                            Text {
                                objectName: "stepRowRole"
                                text: row.step.role || ""
                                textFormat: Text.PlainText
                                font: Quarix.font(Quarix.mono, Font.Normal, 10)
                                color: Quarix[LiveStepRules.kindColorToken(row.step.accent || "deterministic")]
                                Accessible.ignored: true
                            }
                            NetworkBadge {
                                objectName: "stepRowNetworkBadge"
                                visible: row.step.requiresNetwork === true
                                label: "Network"
                            }
                        }
                    }
                    Text {
                        text: Quarix.glyph("chevron.right")
                        font.family: Quarix.icons
                        font.pixelSize: 14
                        color: Quarix.textFaint
                        Accessible.ignored: true
                    }
                }
            }
        }
    }
}
