import QtQuick
import QtQuick.Layouts
import Vantrel

// One past run of a workflow: when and how it started, three metrics and its status. `run` has
// timestamp, trigger, outputSummary, minutesSaved, llmCost and status.
RowLayout {
    id: row

    property var run: ({})

    spacing: 8

    ColumnLayout {
        Layout.fillWidth: true
        Layout.topMargin: 10
        Layout.bottomMargin: 10
        Layout.alignment: Qt.AlignVCenter
        spacing: 4

        Text {
            objectName: "runTimestamp"
            Layout.fillWidth: true
            text: row.run.timestamp || ""
            font: Quarix.font(Quarix.interTight, Font.DemiBold, 13)
            color: Quarix.textPrimary
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text === ""
        }
        Text {
            objectName: "runTrigger"
            Layout.fillWidth: true
            text: row.run.trigger || ""
            font: Quarix.font(Quarix.mono, Font.Normal, 11)
            color: Quarix.textMuted
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text === ""
        }
    }
    RowLayout {
        Layout.alignment: Qt.AlignVCenter
        spacing: 18

        MiniMetric {
            objectName: "outputMetric"
            label: "Output"
            value: row.run.outputSummary || ""
        }
        MiniMetric {
            objectName: "savedMetric"
            label: "Saved"
            value: ComponentRules.minutesText(Number(row.run.minutesSaved || 0))
        }
        MiniMetric {
            objectName: "llmMetric"
            label: "LLM"
            value: row.run.llmCost || ""
        }
    }
    // The badge's place is as wide as the widest status a run ends with, so that the metrics stand
    // at one x in every row whatever this run's status.
    Item {
        Layout.alignment: Qt.AlignVCenter
        implicitWidth: Math.max(statusBadge.implicitWidth, Quarix.runStatusBadgeWidth)
        implicitHeight: statusBadge.implicitHeight

        StatusBadge {
            id: statusBadge
            objectName: "runStatus"
            anchors.verticalCenter: parent.verticalCenter
            status: row.run.status || ""
        }
    }
}
