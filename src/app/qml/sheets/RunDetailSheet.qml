import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vantrel

// Everything recorded about one past run: when and how it ended, six meta values, the time of
// every step and every step's input, output and error. Read-only. `run` is a plain copy of the
// record taken when the sheet opened (timestamp, status, trigger, outputSummary, minutesSaved,
// llmCost, duration, outputFolder, stepTimings, stepRecords); later changes of the store never
// reach it.
Sheet {
    id: sheet
    objectName: "runDetailSheet"

    property string flowName
    property var run: ({})

    readonly property var timings: run.stepTimings || []
    readonly property var records: run.stepRecords || []
    readonly property string lastTimingID: timings.length > 0 ? timings[timings.length - 1].stepID : ""
    readonly property var metaItems: {
        const items = [
            { label: "Trigger", value: run.trigger || "" },
            { label: "Output", value: run.outputSummary || "" },
            { label: "Minutes Saved", value: ComponentRules.minutesText(Number(run.minutesSaved || 0)) },
            { label: "LLM Cost", value: run.llmCost || "" },
            { label: "Duration", value: run.duration || "" }
        ]
        if (run.outputFolder !== undefined && run.outputFolder !== null && String(run.outputFolder) !== "")
            items.push({ label: "Output Folder", value: String(run.outputFolder) })
        return items
    }

    minimumWidth: 620
    minimumHeight: 460
    preferredContentWidth: 720
    contentSpacing: 20

    // Header: the workflow and the time, the status and the close control, then the meta grid.
    ColumnLayout {
        width: parent.width
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Text {
                    objectName: "runFlowName"
                    Layout.fillWidth: true
                    text: sheet.flowName
                    font: Quarix.font(Quarix.mono, Font.Normal, 11)
                    color: Quarix.textMuted
                    elide: Text.ElideRight
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    objectName: "runTimestamp"
                    Layout.fillWidth: true
                    text: sheet.run.timestamp || ""
                    font: Quarix.font(Quarix.interTight, Font.Bold, 24)
                    color: Quarix.textPrimary
                    elide: Text.ElideRight
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
            }
            StatusBadge {
                objectName: "runStatus"
                status: sheet.run.status || ""
            }
            SheetCloseButton {
                objectName: "sheetCloseButton"
                dismiss: sheet.dismiss
            }
        }

        Grid {
            id: metaGrid
            objectName: "metaGrid"
            Layout.fillWidth: true
            columns: 2
            columnSpacing: 12
            rowSpacing: 12
            readonly property real cellWidth: Math.max(10, (width - columnSpacing) / 2)

            Repeater {
                model: sheet.metaItems
                StepMetaCard {
                    required property var modelData
                    objectName: "metaCard-" + modelData.label
                    width: metaGrid.cellWidth
                    label: modelData.label
                    value: modelData.value
                }
            }
        }
    }

    SectionCard {
        objectName: "stepTimingsCard"
        width: parent.width
        title: "Step Timings"
        subtitle: RunDetailRules.countSubtitle(sheet.timings.length, "steps")

        Text {
            objectName: "noTimingsText"
            visible: sheet.timings.length === 0
            Layout.fillWidth: true
            text: "This run has no step timing data"
            font: Quarix.font(Quarix.inter, Font.Normal, 12)
            color: Quarix.textMuted
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
        }

        ColumnLayout {
            visible: sheet.timings.length > 0
            Layout.fillWidth: true
            spacing: 0

            Repeater {
                model: sheet.timings
                ColumnLayout {
                    id: timingRow
                    required property var modelData
                    required property int index
                    objectName: "timingRow" + index
                    Layout.fillWidth: true
                    spacing: 0

                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 10
                        Layout.bottomMargin: 10
                        spacing: 12

                        Rectangle {
                            Layout.preferredWidth: 24
                            Layout.preferredHeight: 24
                            Layout.alignment: Qt.AlignTop
                            radius: 12
                            color: Quarix.alpha(Quarix.info, 0.1)
                            Text {
                                objectName: "timingNumber"
                                anchors.centerIn: parent
                                text: String(timingRow.index + 1)
                                font: Quarix.font(Quarix.mono, Font.DemiBold, 10)
                                color: Quarix.textPrimary
                                Accessible.role: Accessible.StaticText
                                Accessible.name: "Step " + text
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignTop
                            spacing: 4
                            Text {
                                objectName: "timingTitle"
                                Layout.fillWidth: true
                                text: timingRow.modelData.title || ""
                                font: Quarix.font(Quarix.interTight, Font.DemiBold, 13)
                                color: Quarix.textPrimary
                                wrapMode: Text.Wrap
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                Accessible.ignored: text === ""
                            }
                            Text {
                                objectName: "timingStepID"
                                Layout.fillWidth: true
                                text: timingRow.modelData.stepID || ""
                                font: Quarix.font(Quarix.mono, Font.Normal, 10)
                                color: Quarix.textMuted
                                elide: Text.ElideRight
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                Accessible.ignored: text === ""
                            }
                        }
                        Text {
                            objectName: "timingDuration"
                            Layout.alignment: Qt.AlignTop
                            text: RunDetailRules.seconds(Number(timingRow.modelData.durationSeconds || 0))
                            font: Quarix.font(Quarix.mono, Font.DemiBold, 11)
                            color: Quarix.textPrimary
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                    Rectangle {
                        objectName: "timingDivider"
                        visible: timingRow.modelData.stepID !== sheet.lastTimingID
                        Layout.fillWidth: true
                        Layout.preferredHeight: 1
                        color: Quarix.border
                    }
                }
            }
        }
    }

    SectionCard {
        objectName: "stepRecordsCard"
        width: parent.width
        title: "Step Records"
        subtitle: RunDetailRules.countSubtitle(sheet.records.length, "records")

        Text {
            objectName: "noRecordsText"
            visible: sheet.records.length === 0
            Layout.fillWidth: true
            text: "This run has no step input/output records"
            font: Quarix.font(Quarix.inter, Font.Normal, 12)
            color: Quarix.textMuted
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
        }

        ColumnLayout {
            visible: sheet.records.length > 0
            Layout.fillWidth: true
            spacing: 14

            Repeater {
                model: sheet.records
                ColumnLayout {
                    id: recordEntry
                    required property var modelData
                    required property int index
                    readonly property bool hasError: modelData.errorJSON !== undefined && modelData.errorJSON !== null
                    objectName: "recordEntry" + index
                    Layout.fillWidth: true
                    spacing: 10

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        Text {
                            objectName: "recordTitle"
                            Layout.fillWidth: true
                            text: recordEntry.modelData.title || ""
                            font: Quarix.font(Quarix.interTight, Font.DemiBold, 13)
                            color: Quarix.textPrimary
                            wrapMode: Text.Wrap
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            Accessible.ignored: text === ""
                        }
                        Text {
                            objectName: "recordStepID"
                            Layout.fillWidth: true
                            text: recordEntry.modelData.stepID || ""
                            font: Quarix.font(Quarix.mono, Font.Normal, 10)
                            color: Quarix.textMuted
                            elide: Text.ElideRight
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            Accessible.ignored: text === ""
                        }
                    }
                    JSONBlock {
                        objectName: "inputBlock"
                        Layout.fillWidth: true
                        title: "Input"
                        content: RunDetailRules.displayJSON(recordEntry.modelData.inputJSON)
                    }
                    JSONBlock {
                        objectName: "outputBlock"
                        Layout.fillWidth: true
                        title: "Output"
                        content: RunDetailRules.displayJSON(recordEntry.modelData.outputJSON)
                    }
                    Loader {
                        objectName: "errorBlockLoader"
                        active: recordEntry.hasError
                        visible: active
                        Layout.fillWidth: true
                        sourceComponent: JSONBlock {
                            objectName: "errorBlock"
                            title: "Error"
                            content: RunDetailRules.displayJSON(recordEntry.modelData.errorJSON)
                        }
                    }
                    Rectangle {
                        objectName: "recordDivider"
                        visible: recordEntry.index < sheet.records.length - 1
                        Layout.fillWidth: true
                        Layout.preferredHeight: 1
                        color: Quarix.border
                    }
                }
            }
        }
    }
}
