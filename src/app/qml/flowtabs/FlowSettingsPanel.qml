import QtQuick
import QtQuick.Layouts
import Vantrel

// Everything about one workflow besides running it: its basic facts, its schedule, the folders its
// input and output steps use, then the cards of its data, its steps and its model routing. It keeps
// nothing of its own but the step whose sheet is open; every edit goes to the store at once.
ColumnLayout {
    id: panel

    // The workflow's summary, as the page has it.
    property var flow: ({})
    // The step whose detail sheet is open; null while none is.
    property var selectedStep: null

    readonly property var schedule: flow.schedule || ({})
    readonly property string scheduleStatus: FlowSettingsRules.scheduleStatus(schedule)
    // Input files are picked when a run starts, not here.
    readonly property var configurableFolderSettings: (flow.folderSettings || []).filter(
        setting => setting.kind === "input" || setting.kind === "output")

    // The setting's path as the store presents it now: from the store's own summary of the
    // setting's workflow, else as the row was built.
    function folderPath(setting) {
        const current = Store.flows.flowOf(setting.workflowID)
        const match = (current.folderSettings || []).find(entry => entry.settingKey === setting.settingKey)
        return match ? match.path : setting.path
    }

    function chooseWorkflowPath(setting) {
        const start = FlowSettingsRules.folderPickerStart(folderPath(setting))
        const chosen = DesktopServices.pickFolder(start, setting.kind === "output")
        if (chosen === "") return
        Store.setWorkflowFolderPath(chosen, setting.workflowID, setting.settingKey,
                                    FlowSettingsRules.folderBookmark(chosen))
    }

    spacing: 20

    SectionCard {
        objectName: "basicsCard"
        Layout.fillWidth: true
        title: "Basics"
        subtitle: panel.flow.description || ""

        FormLikeRows {
            objectName: "basicsRows"
            Layout.fillWidth: true
            rows: FlowSettingsRules.basicsRows(panel.flow)
        }
    }

    SectionCard {
        objectName: "scheduleSettingsCard"
        Layout.fillWidth: true
        title: "Schedule"
        subtitle: typeof panel.schedule.validationMessage === "string" ? panel.schedule.validationMessage
                                                                       : "Each workflow can override its own run cadence"

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 14

            ToggleRow {
                objectName: "scheduleToggle"
                Layout.fillWidth: true
                title: "Enable automatic runs"
                isOn: panel.schedule.isEnabled === true
                onToggled: (isOn) => {
                    if (isOn !== (panel.schedule.isEnabled === true)) Store.setScheduleEnabled(isOn, panel.flow.id)
                }
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: Quarix.withOpacity(Quarix.border, 0.6)
                Accessible.ignored: true
            }
            SettingInputRow {
                objectName: "cronRow"
                Layout.fillWidth: true
                title: "Cron"
                text: panel.schedule.cronExpression || ""
                status: panel.scheduleStatus
                // The status changes at every keystroke; the field keeps its width through them.
                statusWidth: 260
                onTextEdited: (text) => {
                    // Exactly as typed: a text equal to the stored one is no change.
                    if (text !== (panel.schedule.cronExpression || "")) Store.setScheduleCronExpression(text, panel.flow.id)
                }
            }
            FormLikeRows {
                objectName: "scheduleRows"
                Layout.fillWidth: true
                rows: [
                    ["Bundle default", typeof panel.schedule.inheritedCronExpression === "string"
                                       ? panel.schedule.inheritedCronExpression : "None"],
                    ["Current schedule", panel.schedule.description || ""],
                    ["Next run", panel.schedule.nextRun || ""]
                ]
            }
        }
    }

    SectionCard {
        objectName: "dataPathsCard"
        visible: panel.configurableFolderSettings.length > 0
        Layout.fillWidth: true
        title: "Data paths"
        subtitle: "Declared by input / output blocks"

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 14

            // Keyed by position: a republish with the same settings keeps every row, and the
            // focused field with it. Ids may repeat, so they cannot key the rows.
            Repeater {
                model: panel.configurableFolderSettings.length

                ColumnLayout {
                    id: entry
                    required property int index
                    readonly property var setting: panel.configurableFolderSettings[index] || ({})
                    readonly property var settings: panel.configurableFolderSettings

                    objectName: "dataPath" + index
                    Layout.fillWidth: true
                    spacing: 14

                    WorkflowFolderSettingRow {
                        objectName: "dataPathRow"
                        Layout.fillWidth: true
                        setting: entry.setting
                        path: {
                            // Re-read whenever the store republishes its workflows (tested, not only
                            // read: a compiled binding drops an unused read and its dependency).
                            if (Store.flows === null || panel.flow === undefined) return ""
                            return panel.folderPath(entry.setting)
                        }
                        onPathEdited: (path) => Store.setWorkflowFolderPath(path, entry.setting.workflowID,
                                                                            entry.setting.settingKey, "")
                        onChoosePath: panel.chooseWorkflowPath(entry.setting)
                    }
                    Rectangle {
                        objectName: "dataPathDivider"
                        visible: entry.settings.length > 0
                                 && entry.setting.id !== entry.settings[entry.settings.length - 1].id
                        Layout.fillWidth: true
                        Layout.preferredHeight: 1
                        color: Quarix.withOpacity(Quarix.border, 0.6)
                        Accessible.ignored: true
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true

                Item {
                    Layout.fillWidth: true
                }
                QuarixButton {
                    objectName: "saveDataPathsButton"
                    text: "Save data paths"
                    variant: "primary"
                    size: "md"
                    Accessible.name: text
                    onClicked: Store.persistFlowLibraryPreferences()
                }
            }
        }
    }

    // The receipts workflow keeps its settings in the profile and gets cards for them; every other
    // workflow shows where its data comes from. Only the cards shown exist: cards kept hidden would
    // still rebuild their rows for every workflow picked, and Qt Quick Layouts keeps the rows a hidden
    // layout drops until it lays that layout out again, so showing the cards later laid out rows
    // that were gone.
    readonly property bool showsReceiptsCards: FlowSettingsRules.showsReceiptsCards(flow.id || "")

    Loader {
        objectName: "flowDataCardsLoader"
        Layout.fillWidth: true
        sourceComponent: panel.showsReceiptsCards ? receiptsCardsComponent : dataSourcesCardComponent
    }
    Component {
        id: receiptsCardsComponent
        ReceiptsSettingsCards {
            objectName: "receiptsCards"
            flow: panel.flow
        }
    }
    Component {
        id: dataSourcesCardComponent
        DataSourcesCard {
            objectName: "dataSourcesCard"
            rows: panel.flow.dataSourceSummary || []
        }
    }

    StepOverviewCard {
        objectName: "stepOverviewCard"
        Layout.fillWidth: true
        flow: panel.flow
        onStepPicked: step => panel.selectedStep = step
    }

    LLMRoutingCard {
        objectName: "llmRoutingCard"
        Layout.fillWidth: true
        flow: panel.flow
    }

    // Over the whole tab while a step is picked. It takes no room in the column.
    Loader {
        objectName: "stepDetailSheetLoader"
        visible: false
        active: panel.selectedStep !== null && panel.selectedStep !== undefined
        sourceComponent: StepDetailSheet {
            step: panel.selectedStep || ({})
            onClosed: panel.selectedStep = null
            Component.onCompleted: open()
        }
    }
}
