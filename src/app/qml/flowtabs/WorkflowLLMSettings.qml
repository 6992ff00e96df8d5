import QtQuick
import QtQuick.Layouts
import Vantrel

// The workflow's model choices: its default model, then one picker per LLM step, and the button
// that saves the profile. Every copy reads and writes the store's live profile, so copies on the
// same page follow each other.
ColumnLayout {
    id: block

    // The workflow's summary.
    property var flow: ({})

    readonly property var llmSteps: flow.llmSteps || []
    // Re-read whenever the profile changes. The profile's value is tested, not only read: a compiled
    // binding drops a read whose value is unused, and the dependency with it.
    readonly property string workflowDefault: {
        if (Store.clientProfile === undefined) return ""
        return FlowSettingsRules.workflowDefaultProvider(Store, block.flow)
    }

    spacing: 14

    NamingProposalModelPicker {
        objectName: "workflowDefaultPicker"
        Layout.fillWidth: true
        title: "Workflow Default Model"
        subtitle: "Used by any LLM step that doesn't override it"
        allowsDefaultSelection: false
        selection: block.workflowDefault
        onPicked: value => FlowSettingsRules.setWorkflowDefault(Store, block.flow.id, value)
    }

    // Keyed by position; the steps come in document order.
    Repeater {
        model: block.llmSteps.length

        ColumnLayout {
            id: entry
            required property int index
            readonly property var step: block.llmSteps[index] || ({})

            Layout.fillWidth: true
            spacing: 14

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: Quarix.withOpacity(Quarix.border, 0.6)
                Accessible.ignored: true
            }
            NamingProposalModelPicker {
                objectName: "stepPicker" + entry.index
                Layout.fillWidth: true
                title: entry.step.title || ""
                subtitle: (entry.step.stepID || "") + " \u00b7 " + (entry.step.role || "")
                defaultProvider: block.workflowDefault
                allowsDefaultSelection: true
                selection: {
                    if (Store.clientProfile === undefined) return ""
                    return FlowSettingsRules.stepRoute(Store, entry.step.workflowID || "", entry.step.stepID || "")
                }
                onPicked: value => FlowSettingsRules.setStepRoute(Store, entry.step.workflowID, entry.step.stepID, value)
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true

        Item {
            Layout.fillWidth: true
        }
        QuarixButton {
            objectName: "saveLLMRoutingButton"
            text: "Save LLM routing"
            variant: "primary"
            size: "md"
            Accessible.name: text
            onClicked: Store.saveClientProfile()
        }
    }
}
