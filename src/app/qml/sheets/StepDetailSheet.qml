import QtQuick
import QtQuick.Layouts
import Vantrel

// Everything the screens know of one workflow step, read-only. `step` is a plain copy of the step
// taken when the sheet opened (id, title, role, accent, type, requiresNetwork, actionItems,
// inputItems, configItems, outputItems, capabilities, onError, replacesManualMinutes).
Sheet {
    id: sheet
    objectName: "stepDetailSheet"

    property var step: ({})

    readonly property var outputs: step.outputItems || []

    minimumWidth: 540
    minimumHeight: 420
    preferredContentWidth: 620
    contentSpacing: 20

    ColumnLayout {
        width: parent.width
        spacing: 8

        RowLayout {
            Layout.fillWidth: true

            Text {
                objectName: "stepTitle"
                Layout.fillWidth: true
                text: sheet.step.title || ""
                font: Quarix.font(Quarix.interTight, Font.Bold, 24)
                color: Quarix.textPrimary
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            NetworkBadge {
                objectName: "stepNetworkBadge"
                visible: sheet.step.requiresNetwork === true
                label: "Online required"
            }
            RoleBadge {
                objectName: "stepRoleBadge"
                accent: sheet.step.accent || "deterministic"
            }
            SheetCloseButton {
                objectName: "sheetCloseButton"
                dismiss: sheet.dismiss
            }
        }
        Text {
            objectName: "stepID"
            Layout.fillWidth: true
            text: sheet.step.id || ""
            font: Quarix.font(Quarix.mono, Font.Normal, 11)
            color: Quarix.textMuted
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        StepMetaGrid {
            objectName: "stepMetaGrid"
            Layout.fillWidth: true
            step: sheet.step
        }
    }

    StepDetailSection {
        objectName: "actionSection"
        width: parent.width
        title: "Action"
        items: sheet.step.actionItems || []
    }
    StepDetailSection {
        objectName: "inputsSection"
        width: parent.width
        title: "Inputs"
        items: sheet.step.inputItems || []
    }
    StepDetailSection {
        objectName: "configSection"
        width: parent.width
        title: "Config"
        items: sheet.step.configItems || []
    }

    Loader {
        objectName: "outputsLoader"
        width: parent.width
        active: sheet.outputs.length > 0
        visible: active
        sourceComponent: SectionCard {
            objectName: "outputsCard"
            title: "Outputs"
            subtitle: FlowSettingsRules.itemCountText(sheet.outputs.length)

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 14

                Repeater {
                    model: sheet.outputs

                    ColumnLayout {
                        id: output
                        required property var modelData
                        required property int index
                        readonly property var schema: modelData.schema || []

                        objectName: "output" + index
                        Layout.fillWidth: true
                        spacing: 14

                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 8

                            RowLayout {
                                Layout.fillWidth: true
                                Text {
                                    objectName: "outputName"
                                    Layout.fillWidth: true
                                    text: output.modelData.name
                                    font: Quarix.font(Quarix.interTight, Font.DemiBold, 13)
                                    color: Quarix.textPrimary
                                    elide: Text.ElideRight
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                }
                                Text {
                                    objectName: "outputType"
                                    text: output.modelData.type
                                    font: Quarix.font(Quarix.mono, Font.Normal, 10)
                                    color: Quarix.info
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    Accessible.ignored: text === ""
                                }
                            }
                            Text {
                                objectName: "noSchemaText"
                                visible: output.schema.length === 0
                                Layout.fillWidth: true
                                text: "No additional schema defined"
                                font: Quarix.font(Quarix.inter, Font.Normal, 12)
                                color: Quarix.textMuted
                                wrapMode: Text.Wrap
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                Accessible.ignored: !visible
                            }
                            StepKeyValueList {
                                objectName: "outputSchema"
                                visible: output.schema.length > 0
                                Layout.fillWidth: true
                                items: output.schema
                            }
                        }
                        Rectangle {
                            objectName: "outputDivider"
                            visible: output.modelData.id !== sheet.outputs[sheet.outputs.length - 1].id
                            Layout.fillWidth: true
                            Layout.preferredHeight: 1
                            color: Quarix.withOpacity(Quarix.border, 0.6)
                            Accessible.ignored: true
                        }
                    }
                }
            }
        }
    }
}
