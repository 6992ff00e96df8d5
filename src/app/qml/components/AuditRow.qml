import QtQuick
import Vantrel

// One audit log entry: the workflow's symbol, when, which workflow and how it started, four
// metrics and the status, and a chevron when `showsDisclosure`. The row takes no clicks itself, so
// a click anywhere on it, gaps included, reaches whatever its user wraps it in. `entry` has
// symbol, flowName, timestamp, trigger, output, minutesSaved, llmCost, duration and status.
//
// The audit page makes a screen of these each frame while it scrolls, so the row places its
// pieces itself instead of through layouts, left to right: the symbol, the timestamp over the flow
// line in all the room the rest leaves (never narrower than 120), the metrics, the status and the
// chevron, with the trailing inset after them when the row is wide enough. The status keeps the
// room of the widest status, so the columns line up whatever the badge says. Everything is
// centred on the row's height.
Item {
    id: row

    property var entry: ({})
    property bool showsDisclosure: false

    // The entry's fields, typed. A list that has them as roles sets these and leaves `entry` be.
    property string symbol: entry.symbol || ""
    property string flowName: entry.flowName || ""
    property string timestamp: entry.timestamp || ""
    property string trigger: entry.trigger || ""
    property string output: entry.output || ""
    property real minutesSaved: Number(entry.minutesSaved || 0)
    property string llmCost: entry.llmCost || ""
    property string duration: entry.duration || ""
    property string status: entry.status || ""

    readonly property real inset: 18
    readonly property real spacing: 12
    readonly property real middleMinimumWidth: 120
    // The status badge's place: as wide as the widest status a run ends with, whatever this row's
    // status, so that the metrics and the chevron stand at one x in every row.
    readonly property real statusWidth: Math.max(statusBadge.implicitWidth, Quarix.runStatusBadgeWidth)
    // What the pieces beside the timestamp and flow line take, with the spaces between them.
    readonly property real besideMiddleWidth: symbolText.width + 4 * (spacing + outputMetric.width) + spacing
                                              + statusWidth
                                              + (chevron.visible ? spacing + chevron.width : 0) + spacing
    // The row's room between the insets, top and bottom.
    readonly property real contentHeight: Math.max(symbolText.implicitHeight, middle.implicitHeight,
                                                   outputMetric.implicitHeight, statusBadge.implicitHeight,
                                                   chevron.visible ? chevron.implicitHeight : 0)

    implicitWidth: 2 * inset + besideMiddleWidth
                   + Math.max(middleMinimumWidth, timestampText.implicitWidth, flowLine.implicitWidth)
    implicitHeight: contentHeight + 28

    Text {
        id: symbolText
        objectName: "auditSymbol"
        x: row.inset
        anchors.verticalCenter: parent.verticalCenter
        width: 28
        horizontalAlignment: Text.AlignHCenter
        // A row that holds a run's place before its fields are read has no symbol yet.
        text: row.symbol === "" ? "" : Quarix.glyph(row.symbol)
        font: Quarix.rowSymbolFont
        color: Quarix.textMuted
        Accessible.ignored: true
    }

    Item {
        id: middle
        x: symbolText.x + symbolText.width + row.spacing
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(row.middleMinimumWidth, row.width - 2 * row.inset - row.besideMiddleWidth)
        implicitHeight: flowLine.y + flowLine.implicitHeight
        height: implicitHeight

        Text {
            id: timestampText
            objectName: "auditTimestamp"
            width: parent.width
            text: row.timestamp
            font: Quarix.rowTimestampFont
            color: Quarix.textMuted
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text === ""
        }
        Text {
            id: flowLine
            objectName: "auditFlowLine"
            y: timestampText.implicitHeight + 3
            width: parent.width
            text: row.flowName + " \u00B7 " + row.trigger
            font: Quarix.rowTextFont
            color: Quarix.textPrimary
            maximumLineCount: 1
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    MiniMetric {
        id: outputMetric
        objectName: "outputMetric"
        x: middle.x + middle.width + row.spacing
        anchors.verticalCenter: parent.verticalCenter
        label: "Output"
        value: row.output
    }
    MiniMetric {
        id: savedMetric
        objectName: "savedMetric"
        x: outputMetric.x + outputMetric.width + row.spacing
        anchors.verticalCenter: parent.verticalCenter
        label: "Saved"
        value: ComponentRules.minutesText(row.minutesSaved)
    }
    MiniMetric {
        id: llmMetric
        objectName: "llmMetric"
        x: savedMetric.x + savedMetric.width + row.spacing
        anchors.verticalCenter: parent.verticalCenter
        label: "LLM"
        value: row.llmCost
    }
    MiniMetric {
        id: durationMetric
        objectName: "durationMetric"
        x: llmMetric.x + llmMetric.width + row.spacing
        anchors.verticalCenter: parent.verticalCenter
        label: "Duration"
        value: row.duration
    }
    StatusBadge {
        id: statusBadge
        objectName: "auditStatus"
        x: durationMetric.x + durationMetric.width + row.spacing
        anchors.verticalCenter: parent.verticalCenter
        status: row.status
    }
    Text {
        id: chevron
        objectName: "disclosureChevron"
        visible: row.showsDisclosure
        x: statusBadge.x + row.statusWidth + row.spacing
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        horizontalAlignment: Text.AlignHCenter
        text: Quarix.glyph("chevron.right")
        font: Quarix.rowChevronFont
        color: Quarix.textMuted
        Accessible.ignored: true
    }
}
