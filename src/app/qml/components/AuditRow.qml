import QtQuick
import QtQuick.Layouts
import Vantrel

// One audit log entry: the workflow's symbol, when, which workflow and how it started, four
// metrics and the status, and a chevron when `showsDisclosure`. The row takes no clicks itself, so
// a click anywhere on it, gaps included, reaches whatever its user wraps it in. `entry` has
// symbol, flowName, timestamp, trigger, output, minutesSaved, llmCost, duration and status.
Item {
    id: row

    property var entry: ({})
    property bool showsDisclosure: false

    implicitWidth: content.implicitWidth + 36
    implicitHeight: content.implicitHeight + 28

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 18
        anchors.rightMargin: 18
        anchors.topMargin: 14
        anchors.bottomMargin: 14
        spacing: 12

        Text {
            objectName: "auditSymbol"
            Layout.preferredWidth: 28
            Layout.alignment: Qt.AlignVCenter
            horizontalAlignment: Text.AlignHCenter
            text: Quarix.glyph(row.entry.symbol || "")
            font.family: Quarix.icons
            font.pixelSize: 18
            color: Quarix.textMuted
            Accessible.ignored: true
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.minimumWidth: 120
            Layout.alignment: Qt.AlignVCenter
            spacing: 3

            Text {
                objectName: "auditTimestamp"
                Layout.fillWidth: true
                text: row.entry.timestamp || ""
                font: Quarix.font(Quarix.mono, Font.Normal, 11)
                color: Quarix.textMuted
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text === ""
            }
            Text {
                objectName: "auditFlowLine"
                Layout.fillWidth: true
                text: (row.entry.flowName || "") + " \u00B7 " + (row.entry.trigger || "")
                font: Quarix.font(Quarix.inter, Font.Normal, 13)
                color: Quarix.textPrimary
                maximumLineCount: 1
                elide: Text.ElideRight
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        MiniMetric {
            objectName: "outputMetric"
            Layout.alignment: Qt.AlignVCenter
            label: "Output"
            value: row.entry.output || ""
        }
        MiniMetric {
            objectName: "savedMetric"
            Layout.alignment: Qt.AlignVCenter
            label: "Saved"
            value: ComponentRules.minutesText(Number(row.entry.minutesSaved || 0))
        }
        MiniMetric {
            objectName: "llmMetric"
            Layout.alignment: Qt.AlignVCenter
            label: "LLM"
            value: row.entry.llmCost || ""
        }
        MiniMetric {
            objectName: "durationMetric"
            Layout.alignment: Qt.AlignVCenter
            label: "Duration"
            value: row.entry.duration || ""
        }
        StatusBadge {
            objectName: "auditStatus"
            Layout.alignment: Qt.AlignVCenter
            status: row.entry.status || ""
        }
        Text {
            objectName: "disclosureChevron"
            visible: row.showsDisclosure
            Layout.preferredWidth: 16
            Layout.alignment: Qt.AlignVCenter
            horizontalAlignment: Text.AlignHCenter
            text: Quarix.glyph("chevron.right")
            font.family: Quarix.icons
            font.pixelSize: 14
            color: Quarix.textMuted
            Accessible.ignored: true
        }
    }
}
