import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantrel

// The audit log page: every recorded run of every workflow, newest first, with four totals over
// the whole log. The rows come from the store's audit page model, a page at a time as the list
// nears its end; a tap reads the run's steps and opens its detail sheet over a copy of them.
ScrollView {
    id: page
    objectName: "auditPage"
    contentWidth: availableWidth
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn

    readonly property var rows: Store.auditLogPage
    // The entry tapped last, copied at the tap; empty while no sheet is open or being read.
    property var selectedEntry: null
    // What the sheet shows: "flowName" and "run", read for the selected entry.
    property var selectedDetail: null

    function select(entry) {
        selectedDetail = null
        selectedEntry = entry
        rows.loadRunDetail(entry.id)
    }
    function clearSelection() {
        selectedEntry = null
        selectedDetail = null
    }

    // Reads the next page once the end of the list comes within a screen of the view.
    function fetchIfNearEnd() {
        const flick = page.contentItem
        if (!flick || !rows.hasMore || rows.loading) return
        if (flick.contentY + flick.height >= flick.contentHeight - flick.height) rows.fetchNextPage()
    }

    Connections {
        target: page.contentItem
        function onContentYChanged() { page.fetchIfNearEnd() }
        function onContentHeightChanged() { Qt.callLater(page.fetchIfNearEnd) }
    }
    Connections {
        target: page.rows
        function onLoadingChanged() { Qt.callLater(page.fetchIfNearEnd) }
        function onRunDetailLoaded(runID, detail) {
            if (page.selectedEntry && page.selectedEntry.id === runID) page.selectedDetail = detail
        }
        function onRunDetailFailed(runID, message) {
            if (page.selectedEntry && page.selectedEntry.id === runID) page.clearSelection()
        }
    }
    // A page shown again reads the rows it holds again; the first time, its first page.
    Component.onCompleted: rows.refresh()

    ColumnLayout {
        width: page.availableWidth - 64
        x: 32
        y: 32
        spacing: 24

        HeaderBlock {
            objectName: "auditHeader"
            Layout.fillWidth: true
            title: "Audit Log"
            subtitle: "All flows \u00B7 all run history"
        }

        StatsGridView {
            objectName: "auditStats"
            Layout.fillWidth: true
            items: [
                { title: "Total runs", value: String(Store.totalRuns), systemImage: "clock.badge.checkmark" },
                { title: "Minutes saved", value: String(Store.totalMinutesSaved), systemImage: "bolt.heart" },
                { title: "\u2248 hours saved", value: RunDetailRules.hours(Store.totalMinutesSaved),
                  systemImage: "hourglass" },
                { title: "LLM spend", value: Store.totalCost, systemImage: "banknote" }
            ]
        }

        SectionCard {
            objectName: "runHistoryCard"
            Layout.fillWidth: true
            title: "Run history"
            subtitle: "Chronological across all flows"

            Column {
                objectName: "auditRows"
                Layout.fillWidth: true
                spacing: 0

                Repeater {
                    id: auditRows
                    model: page.rows
                    // Keyed by run id in the model: a refresh moves and inserts rows, never rebuilds them.
                    delegate: Column {
                        id: rowItem
                        required property var model
                        required property int index
                        readonly property string runID: model.id

                        objectName: "auditRow-" + runID
                        width: parent ? parent.width : 0

                        AbstractButton {
                            id: rowButton
                            objectName: "auditRowButton"
                            width: parent.width
                            implicitHeight: row.implicitHeight
                            focusPolicy: Qt.StrongFocus
                            Accessible.role: Accessible.Button
                            Accessible.name: rowItem.model.flowName + ", " + rowItem.model.timestamp + ", "
                                             + rowItem.model.status
                            background: Rectangle {
                                color: rowButton.hovered || rowButton.pressed ? Quarix.bgSunken : "transparent"
                                radius: 8
                                FocusRing {
                                    shown: rowButton.visualFocus
                                    controlRadius: 8
                                }
                            }
                            contentItem: AuditRow {
                                id: row
                                showsDisclosure: true
                                entry: ({
                                    symbol: rowItem.model.symbol, flowName: rowItem.model.flowName,
                                    timestamp: rowItem.model.timestamp, trigger: rowItem.model.trigger,
                                    output: rowItem.model.output, minutesSaved: rowItem.model.minutesSaved,
                                    llmCost: rowItem.model.llmCost, duration: rowItem.model.duration,
                                    status: rowItem.model.status
                                })
                            }
                            onClicked: page.select(page.rows.get(rowItem.index))
                        }
                        Rectangle {
                            objectName: "auditDivider"
                            visible: rowItem.index < auditRows.count - 1
                            width: parent.width
                            height: visible ? 1 : 0
                            color: Quarix.border
                        }
                    }
                }
            }
        }

        Item {
            Layout.preferredHeight: 8
        }
    }

    Loader {
        objectName: "runDetailSheetLoader"
        active: page.selectedDetail !== null
        sourceComponent: RunDetailSheet {
            flowName: page.selectedDetail ? page.selectedDetail.flowName : ""
            run: page.selectedDetail ? page.selectedDetail.run : ({})
            onClosed: page.clearSelection()
            Component.onCompleted: open()
        }
    }
}
