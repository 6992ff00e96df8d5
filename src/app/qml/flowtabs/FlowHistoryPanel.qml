import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vantrel

// A workflow's history: four totals of its recorded runs and its newest runs as cards. A tap opens
// the run's detail sheet over a copy of the run taken then, so runs recorded while it is open
// change the tiles and cards behind it but never the sheet.
ColumnLayout {
    id: panel

    // The workflow's summary, as the page has it.
    property var flow: ({})
    // The run whose detail sheet is open, copied at the tap; null while none is.
    property var selectedRun: null

    readonly property var recentRuns: flow.recentRuns || []
    readonly property int totalRuns: Number(flow.totalRuns || 0)
    readonly property int successCount: Number(flow.successCount || 0)
    // Every run that did not succeed, failed and rejected alike.
    readonly property int remainderCount: Math.max(0, totalRuns - successCount)
    // The sheet belongs to the workflow it was opened on.
    readonly property string flowID: flow.id || ""
    onFlowIDChanged: selectedRun = null

    function select(run) {
        const copy = Store.flows.recentRunOf(panel.flowID, run.id || "")
        if (copy.id !== undefined) selectedRun = copy
    }

    // The height of the page's view, for Page Up and Page Down; the page keeps the focused row in
    // view.
    property real viewHeight: 600

    // The row that a navigation key moves the focus to from row `from`, or -1 for a key that
    // moves nothing: Up and Down by one, Page Up and Page Down by the rows a view holds, Home and
    // End to the first and last.
    function rowForKey(from, key) {
        const last = rowRepeater.count - 1
        const shown = rowRepeater.itemAt(from)
        const rowsPerPage = shown ? Math.max(1, Math.floor(viewHeight / (shown.height + rows.spacing)) - 1) : 1
        switch (key) {
        case Qt.Key_Up: return Math.max(0, from - 1)
        case Qt.Key_Down: return Math.min(last, from + 1)
        case Qt.Key_PageUp: return Math.max(0, from - rowsPerPage)
        case Qt.Key_PageDown: return Math.min(last, from + rowsPerPage)
        case Qt.Key_Home: return 0
        case Qt.Key_End: return last
        default: return -1
        }
    }

    spacing: 20

    StatsGridView {
        objectName: "historyStats"
        Layout.fillWidth: true
        items: [
            { title: "Total runs", value: String(panel.totalRuns), systemImage: "calendar" },
            { title: "Success", value: String(panel.successCount), systemImage: "checkmark.circle" },
            { title: "Partial", value: String(panel.remainderCount), systemImage: "exclamationmark.circle" },
            { title: "Avg. duration", value: panel.flow.averageDuration || "0.0s", systemImage: "timer" }
        ]
    }

    SectionCard {
        objectName: "historyCard"
        Layout.fillWidth: true
        title: "History"
        subtitle: "Tap a record to view step details and input/output"

        ColumnLayout {
            id: rows
            objectName: "historyRows"
            Layout.fillWidth: true
            spacing: 12
            // An empty history leaves the card with its title and subtitle only.
            visible: panel.recentRuns.length > 0

            Repeater {
                id: rowRepeater
                model: panel.recentRuns

                AbstractButton {
                    id: rowButton
                    required property var modelData
                    required property int index
                    readonly property var run: modelData || ({})

                    objectName: "historyRow" + index
                    Layout.fillWidth: true
                    implicitHeight: card.implicitHeight
                    focusPolicy: Qt.StrongFocus
                    hoverEnabled: true
                    Accessible.role: Accessible.Button
                    Accessible.name: qsTr("View details of the run of %1, %2").arg(run.timestamp || "")
                                                                               .arg(run.status || "")
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    // A key with no other row to go to is left to the page, which scrolls by it.
                    Keys.onPressed: (event) => {
                        const target = panel.rowForKey(index, event.key)
                        if (target < 0 || target === index) return
                        event.accepted = true
                        rowRepeater.itemAt(target).forceActiveFocus(target < index ? Qt.BacktabFocusReason
                                                                                   : Qt.TabFocusReason)
                    }
                    onClicked: panel.select(run)

                    background: Item {
                        FocusRing {
                            shown: rowButton.activeFocus
                            controlRadius: 12
                        }
                    }
                    contentItem: Card {
                        id: card
                        radius: 12

                        Item {
                            implicitWidth: lines.implicitWidth + 32
                            implicitHeight: lines.implicitHeight + 32

                            Rectangle {
                                anchors.fill: parent
                                radius: 12
                                color: rowButton.hovered || rowButton.pressed ? Quarix.bgSunken : "transparent"
                            }

                            ColumnLayout {
                                id: lines
                                anchors.fill: parent
                                anchors.margins: 16
                                spacing: 8

                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: 8

                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: 2
                                        Text {
                                            objectName: "historyRunTimestamp"
                                            Layout.fillWidth: true
                                            text: rowButton.run.timestamp || ""
                                            font: Quarix.font(Quarix.interTight, Font.DemiBold, 13)
                                            color: Quarix.textPrimary
                                            elide: Text.ElideRight
                                            Accessible.ignored: true
                                        }
                                        Text {
                                            objectName: "historyRunTrigger"
                                            Layout.fillWidth: true
                                            text: rowButton.run.trigger || ""
                                            font: Quarix.font(Quarix.mono, Font.Normal, 11)
                                            color: Quarix.textMuted
                                            elide: Text.ElideRight
                                            Accessible.ignored: true
                                        }
                                    }
                                    StatusBadge {
                                        objectName: "historyRunStatus"
                                        Layout.alignment: Qt.AlignVCenter
                                        status: rowButton.run.status || ""
                                    }
                                }

                                RowLayout {
                                    objectName: "historyRunMetrics"
                                    spacing: 24
                                    MiniMetric { label: "Output"; value: rowButton.run.outputSummary || "" }
                                    MiniMetric {
                                        label: "Saved"
                                        value: ComponentRules.minutesText(Number(rowButton.run.minutesSaved || 0))
                                    }
                                    MiniMetric { label: "LLM"; value: rowButton.run.llmCost || "" }
                                    MiniMetric { label: "Duration"; value: rowButton.run.duration || "" }
                                }

                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: 8

                                    Text {
                                        objectName: "historyRunSteps"
                                        Layout.fillWidth: true
                                        text: String((rowButton.run.stepTimings || []).length) + " steps"
                                        font: Quarix.font(Quarix.mono, Font.Normal, 11)
                                        color: Quarix.textMuted
                                        elide: Text.ElideRight
                                        Accessible.ignored: true
                                    }
                                    RowLayout {
                                        objectName: "historyViewDetails"
                                        spacing: 4
                                        Text {
                                            text: Quarix.glyph("chevron.right")
                                            font.family: Quarix.icons
                                            font.pixelSize: 13
                                            color: Quarix.signal
                                            Accessible.ignored: true
                                        }
                                        Text {
                                            text: "View details"
                                            font: Quarix.font(Quarix.mono, Font.DemiBold, 11)
                                            color: Quarix.signal
                                            Accessible.ignored: true
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // Over the whole page while a run is picked. It takes no room in the column.
    Loader {
        objectName: "runDetailSheetLoader"
        visible: false
        active: panel.selectedRun !== null
        sourceComponent: RunDetailSheet {
            flowName: panel.flow.name || ""
            run: panel.selectedRun || ({})
            onClosed: panel.selectedRun = null
            Component.onCompleted: open()
        }
    }
}
