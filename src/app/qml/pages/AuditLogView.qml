import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantrel

// The audit log page: every recorded run of every workflow, newest first, with four totals over
// the whole log. The rows come from the store's audit page model, a page at a time as the list
// nears its end; a tap reads the run's steps and opens its detail sheet over a copy of them.
//
// The log can hold tens of thousands of runs, so the page is one list view that makes only the
// rows on screen: the header, the totals and the card's top ride in the list's header, each row
// draws its stretch of the card, and the card's outline is one rectangle behind them all.
ScrollView {
    id: page
    objectName: "auditPage"
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn

    readonly property var rows: Store.auditLogPage
    // The entry tapped last, copied at the tap; empty while no sheet is open or being read.
    property var selectedEntry: null
    // What the sheet shows: "flowName" and "run", read for the selected entry.
    property var selectedDetail: null

    readonly property real sideMargin: 32
    readonly property real cardPadding: 24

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
        if (!rows.hasMore || rows.loading) return
        const end = list.originY + list.contentHeight
        if (list.contentY + list.height >= end - list.height) rows.fetchNextPage()
    }

    // A page shown again reads the rows it holds again; the first time, its first page.
    Component.onCompleted: rows.refresh()

    // The list must be the view's first child: any other child would make the view a scrolling
    // area of its own, with the list inside it at no size.
    ListView {
        id: list
        objectName: "auditRows"
        clip: true
        model: page.rows
        // A scroll brings a screen of rows a frame: rows that leave the view are kept and given
        // the roles of the rows that come in, instead of being made anew.
        reuseItems: true
        boundsBehavior: Flickable.StopAtBounds
        onContentYChanged: page.fetchIfNearEnd()
        onContentHeightChanged: Qt.callLater(page.fetchIfNearEnd)
        onHeightChanged: Qt.callLater(page.fetchIfNearEnd)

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

        // The card behind the rows: from the top of the card in the header to the bottom of the
        // card in the footer. Plain rectangles, so its height costs nothing however long the log.
        Item {
            id: cardBackground
            parent: list.contentItem
            z: -1
            x: page.sideMargin
            width: list.width - 2 * page.sideMargin
            y: list.headerItem ? list.headerItem.y + list.headerItem.cardTop : 0
            height: list.footerItem ? list.footerItem.y + list.footerItem.cardBottom - y : 0

            Rectangle {
                anchors.fill: parent
                anchors.topMargin: 2
                anchors.bottomMargin: -4
                radius: 12
                color: Qt.rgba(0, 0, 0, 0.04)
            }
            Rectangle {
                anchors.fill: parent
                anchors.topMargin: 1
                anchors.bottomMargin: -2
                radius: 12
                color: Qt.rgba(0, 0, 0, 0.04)
            }
            Rectangle {
                anchors.fill: parent
                radius: 12
                color: Quarix.bgRaised
                border.width: 1
                border.color: Quarix.border
            }
            // The card's inside away from its rounded ends, in its own colour: an opaque plain
            // rectangle, so the renderer skips the shadows and the fill under it, which no one
            // sees, on each frame of a scroll.
            Rectangle {
                anchors.fill: parent
                anchors.margins: 1
                anchors.topMargin: 12
                anchors.bottomMargin: 12
                color: Quarix.bgRaised
            }
        }

        header: Item {
            // Where the card starts, from the header's top.
            readonly property real cardTop: headerColumn.y + cardHead.y
            width: list.width
            height: headerColumn.implicitHeight + page.sideMargin

            ColumnLayout {
                id: headerColumn
                x: page.sideMargin
                y: page.sideMargin
                width: parent.width - 2 * page.sideMargin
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

                // The card's top: its title and subtitle, over the rows that follow.
                ColumnLayout {
                    id: cardHead
                    objectName: "runHistoryCard"
                    Layout.fillWidth: true
                    spacing: 4

                    Text {
                        objectName: "sectionTitle"
                        Layout.fillWidth: true
                        Layout.topMargin: page.cardPadding
                        Layout.leftMargin: page.cardPadding
                        Layout.rightMargin: page.cardPadding
                        text: "Run history"
                        font.family: Quarix.interTight
                        font.weight: Quarix.faceWeight(Quarix.interTight, Font.Bold)
                        font.pixelSize: 14
                        font.letterSpacing: -0.1
                        color: Quarix.textPrimary
                        wrapMode: Text.Wrap
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Text {
                        objectName: "sectionSubtitle"
                        Layout.fillWidth: true
                        Layout.leftMargin: page.cardPadding
                        Layout.rightMargin: page.cardPadding
                        Layout.bottomMargin: list.count > 0 ? 12 : 0
                        text: "Chronological across all flows"
                        font: Quarix.font(Quarix.inter, Font.Normal, 12)
                        color: Quarix.textMuted
                        wrapMode: Text.Wrap
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
        }

        footer: Item {
            // Where the card ends, from the footer's top.
            readonly property real cardBottom: page.cardPadding
            width: list.width
            height: page.cardPadding + page.sideMargin
        }

        // Keyed by run id in the model: a refresh moves and inserts rows, never rebuilds them. A
        // scroll makes a screen of rows a frame, so the row takes its roles as typed properties.
        delegate: Column {
            id: rowItem
            required property var model
            required property int index
            required property string symbol
            required property string flowName
            required property string timestamp
            required property string trigger
            required property string output
            required property real minutesSaved
            required property string llmCost
            required property string duration
            required property string status
            readonly property string runID: model.id

            objectName: "auditRow-" + runID
            x: page.sideMargin + page.cardPadding
            width: list.width - 2 * (page.sideMargin + page.cardPadding)

            // A kept row goes on to show another run: the keyboard focus stays with the list, as
            // it would if the row had gone.
            ListView.onPooled: if (rowButton.activeFocus) list.forceActiveFocus()

            AbstractButton {
                id: rowButton
                objectName: "auditRowButton"
                width: parent.width
                implicitHeight: row.implicitHeight
                focusPolicy: Qt.StrongFocus
                Accessible.role: Accessible.Button
                Accessible.name: rowItem.flowName + ", " + rowItem.timestamp + ", " + rowItem.status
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
                    symbol: rowItem.symbol
                    flowName: rowItem.flowName
                    timestamp: rowItem.timestamp
                    trigger: rowItem.trigger
                    output: rowItem.output
                    minutesSaved: rowItem.minutesSaved
                    llmCost: rowItem.llmCost
                    duration: rowItem.duration
                    status: rowItem.status
                }
                onClicked: page.select(page.rows.getByID(rowItem.runID))
            }
            Rectangle {
                objectName: "auditDivider"
                visible: rowItem.index < list.count - 1
                width: parent.width
                height: visible ? 1 : 0
                color: Quarix.border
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
}
