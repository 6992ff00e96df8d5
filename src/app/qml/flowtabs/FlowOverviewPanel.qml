import QtQuick
import QtQuick.Layouts
import Vantrel

// A workflow's overview: its run statistics, the chain of its steps, its schedule with a second
// "Run now", and its three newest runs. The blocks stand 24 apart, as the page's own do.
ColumnLayout {
    id: panel

    // The workflow's summary, as the page has it.
    property var flow: ({})
    // What the page's own "Run now" does.
    property var runNow: undefined

    readonly property var recentRuns: flow.recentRuns || []
    readonly property int shownRuns: FlowScreenRules.shownRowCount(recentRuns.length,
                                                                     FlowScreenRules.overviewRecentRunLimit)
    readonly property var shownRunIDs: recentRuns.slice(0, shownRuns).map(run => run.id)

    spacing: 24

    StatsGridView {
        objectName: "overviewStats"
        Layout.fillWidth: true
        items: [
            { title: "Total runs", value: String(panel.flow.totalRuns || 0), systemImage: "repeat" },
            { title: "Minutes saved", value: String(panel.flow.totalMinutesSaved || 0), systemImage: "checkmark.seal" },
            { title: "LLM spend", value: panel.flow.totalCost || "", systemImage: "dollarsign.circle" },
            { title: "Success rate", value: String(panel.flow.successRate || 0) + "%", systemImage: "chart.bar" }
        ]
    }

    SectionCard {
        objectName: "flowChainCard"
        Layout.fillWidth: true
        title: "Flow"
        subtitle: panel.flow.stepCountLabel || ""

        FlowChainView {
            objectName: "overviewFlowChain"
            Layout.fillWidth: true
            steps: panel.flow.steps || []
        }
    }

    SectionCard {
        objectName: "scheduleCard"
        Layout.fillWidth: true
        title: "Schedule"
        subtitle: "Next run: " + (panel.flow.nextRun || "")

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 4

                Text {
                    objectName: "scheduleDescription"
                    Layout.fillWidth: true
                    text: panel.flow.scheduleDescription || ""
                    wrapMode: Text.Wrap
                    font: Quarix.font(Quarix.inter, Font.DemiBold, 15)
                    color: Quarix.textPrimary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: text === ""
                }
                Text {
                    objectName: "lastRunLine"
                    Layout.fillWidth: true
                    text: "Last run: " + (panel.flow.lastRun || "")
                    wrapMode: Text.Wrap
                    font: Quarix.font(Quarix.inter, Font.Normal, 13)
                    color: Quarix.textMuted
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            QuarixButton {
                objectName: "overviewRunNowButton"
                Layout.alignment: Qt.AlignVCenter
                text: "Run now"
                variant: "accent"
                size: "md"
                enabled: panel.flow.isRunnable === true
                Accessible.name: qsTr("Run %1 now").arg(panel.flow.name || "")
                onClicked: if (typeof panel.runNow === "function") panel.runNow()
            }
        }
    }

    SectionCard {
        objectName: "recentRunsCard"
        Layout.fillWidth: true
        title: "Recent runs"
        subtitle: "Last 3 results"

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0

            Repeater {
                objectName: "recentRunRows"
                model: panel.shownRuns

                ColumnLayout {
                    id: runSlot
                    required property int index

                    objectName: "recentRunRow" + index
                    Layout.fillWidth: true
                    spacing: 0

                    RunRecordRow {
                        Layout.fillWidth: true
                        run: panel.recentRuns[runSlot.index] || ({})
                    }
                    Rectangle {
                        objectName: "recentRunDivider"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 1
                        visible: FlowScreenRules.showsDividerAfter(panel.shownRunIDs, runSlot.index)
                        color: Quarix.border
                    }
                }
            }
        }
    }
}
