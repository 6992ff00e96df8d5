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

    // Keyboard: Tab enters the list, whose current row carries the focus ring; Up and Down move
    // between rows, Page Up and Page Down by a screen of rows, Home and End to the first and last
    // run; Enter or Space opens the current row. The focus stays with the list and follows its
    // current index, so a row kept for reuse never holds it.
    function moveTo(index) {
        list.followsEnd = false
        if (list.count === 0) return
        list.currentIndex = Math.max(0, Math.min(list.count - 1, index))
        list.positionViewAtIndex(list.currentIndex, ListView.Contain)
    }
    function movePage(direction) {
        const rowHeight = list.currentItem && list.currentItem.height > 0 ? list.currentItem.height : 60
        const rowsPerPage = Math.max(1, Math.floor(list.height / rowHeight) - 1)
        moveTo(Math.max(0, list.currentIndex) + direction * rowsPerPage)
    }
    function moveToStart() {
        moveTo(0)
        list.positionViewAtBeginning()
    }
    // The last run of the whole log: the rows not read yet arrive a page at a time, and the list
    // goes on to each new last row until the log has no more.
    function moveToEnd() {
        moveTo(list.count - 1)
        list.positionViewAtEnd()
        list.followsEnd = rows.hasMore
    }
    function openCurrent() {
        if (list.currentIndex >= 0 && list.currentIndex < list.count) select(rows.get(list.currentIndex))
    }
    // The row a person sees first: the current one when it is in view, else the top row in view.
    function currentOrFirstInView() {
        if (list.currentItem && wholeInView(list.currentItem)) return
        for (let y = list.contentY; y < list.contentY + list.height; y += 8) {
            const index = list.indexAt(list.width / 2, y)
            if (index >= 0 && wholeInView(list.itemAtIndex(index))) {
                list.currentIndex = index
                return
            }
        }
        if (list.currentIndex >= 0) list.positionViewAtIndex(list.currentIndex, ListView.Contain)
    }
    function wholeInView(item) {
        return item !== null && item.y >= list.contentY && item.y + item.height <= list.contentY + list.height
    }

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
        activeFocusOnTab: true
        Accessible.role: Accessible.List
        Accessible.name: "Run history"
        // Whether the current row shows the focus ring: the list has the focus, and a click did
        // not give it.
        property bool showsFocus: false
        property bool focusByClick: false
        // End was pressed while the log had rows not read yet.
        property bool followsEnd: false

        onActiveFocusChanged: {
            showsFocus = activeFocus && !focusByClick
            if (activeFocus && !focusByClick) page.currentOrFirstInView()
        }
        onCountChanged: {
            if (!followsEnd) return
            followsEnd = page.rows.hasMore
            currentIndex = count - 1
            positionViewAtEnd()
        }
        onMovementStarted: followsEnd = false
        Keys.onPressed: (event) => {
            switch (event.key) {
            case Qt.Key_Up:
            case Qt.Key_Down:
                // The list's own navigation moves the current row and keeps it in view.
                list.followsEnd = false
                list.showsFocus = true
                return
            case Qt.Key_PageUp: page.movePage(-1); break
            case Qt.Key_PageDown: page.movePage(1); break
            case Qt.Key_Home: page.moveToStart(); break
            case Qt.Key_End: page.moveToEnd(); break
            case Qt.Key_Return:
            case Qt.Key_Enter:
            case Qt.Key_Space: page.openCurrent(); break
            default: return
            }
            list.showsFocus = true
            event.accepted = true
        }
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

            // The two shadows spread past the card by design; what lays out the page counts the card.
            Rectangle {
                objectName: "auditCardOuterShadow"
                anchors.fill: parent
                anchors.topMargin: 2
                anchors.bottomMargin: -4
                radius: 12
                color: Qt.rgba(0, 0, 0, 0.04)
            }
            Rectangle {
                objectName: "auditCardInnerShadow"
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

            AbstractButton {
                id: rowButton
                objectName: "auditRowButton"
                width: parent.width
                implicitHeight: row.implicitHeight
                // The list holds the keyboard focus for its rows.
                focusPolicy: Qt.NoFocus
                Accessible.role: Accessible.Button
                Accessible.name: rowItem.flowName + ", " + rowItem.timestamp + ", " + rowItem.status
                background: Rectangle {
                    color: rowButton.hovered || rowButton.pressed ? Quarix.bgSunken : "transparent"
                    radius: 8
                    // Inside the row's bounds, so that a row the list scrolls flush to its edge
                    // shows its ring whole.
                    FocusRing {
                        objectName: "auditRowFocusRing"
                        anchors.margins: 0
                        shown: rowItem.ListView.isCurrentItem && list.activeFocus && list.showsFocus
                        controlRadius: 8 - Quarix.focusRingWidth - 1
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
                onClicked: {
                    list.currentIndex = rowItem.index
                    list.focusByClick = true
                    list.forceActiveFocus(Qt.MouseFocusReason)
                    list.focusByClick = false
                    list.showsFocus = false
                    page.select(page.rows.getByID(rowItem.runID))
                }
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
