import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantrel

// The audit log page: every recorded run of every workflow, newest first, with four totals over
// the whole log. The rows come from the store's audit page model, which has a row for every run
// of the log and reads the runs of the rows the list comes to show; a tap reads the run's steps and
// opens its detail sheet over a copy of them.
//
// The log can hold tens of thousands of runs, so the page is one list view that makes only the
// rows on screen: the header, the totals and the card's top ride in the list's header, each row
// draws its stretch of the card, and the card's outline is one rectangle behind them all.
ScrollView {
    id: page
    objectName: "auditPage"
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
    // Nothing here scrolls sideways. The style's sideways bar would stay along the foot unseen,
    // taking the clicks meant for what shows under it: none at all.
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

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

    // Asks for the runs of the rows in view not read yet, and a screen's worth either side, so that
    // the next screen a key or the wheel brings is read already.
    function fetchInView() {
        if (!rows.hasMore) return
        const shown = rowsInView()
        if (shown.first < 0) return
        const screen = shown.last - shown.first + 1
        rows.fetchRows(shown.first - screen, shown.last + screen)
    }
    // The first and the last row in the list's view, or -1 while it shows none. The header and the
    // footer take part of the view at the list's ends.
    function rowsInView() {
        const x = list.width / 2
        const top = list.contentY
        const bottom = list.contentY + list.height - 1
        let first = -1
        for (let y = top; y <= bottom && first < 0; y += 16) first = list.indexAt(x, y)
        let last = -1
        for (let y = bottom; y >= top && last < 0; y -= 16) last = list.indexAt(x, y)
        return { first: first, last: last }
    }

    // A page shown again reads the rows it holds again; the first time, its first page.
    Component.onCompleted: rows.refresh()

    // Keyboard: Tab enters the list, whose current row carries the focus ring; Up and Down move
    // between rows, Page Up and Page Down by a screen of rows, Home and End to the first and last
    // run; Enter or Space opens the current row. The focus stays with the list and follows its
    // current index, so a row kept for reuse never holds it.
    function moveTo(index) {
        if (list.count === 0) return
        list.currentIndex = Math.max(0, Math.min(list.count - 1, index))
        list.positionViewAtIndex(list.currentIndex, ListView.Contain)
    }
    function movePage(direction) {
        const rowHeight = list.currentItem && list.currentItem.height > 0 ? list.currentItem.height : 60
        const rowsPerPage = Math.max(1, Math.floor(list.height / rowHeight) - 1)
        const from = list.currentIndex >= 0 ? list.currentIndex : Math.max(0, rowInView(direction > 0))
        moveTo(from + direction * rowsPerPage)
    }
    // With no current row (a click beside the rows gave the list the focus), the keys go on from
    // the rows in view: Down to the first, Up to the last.
    function moveIntoView(down) {
        moveTo(Math.max(0, rowInView(down)))
    }
    function moveToStart() {
        moveTo(0)
        list.positionViewAtBeginning()
    }
    // The oldest run of the whole log: the model has its row, read or not, and the view's move
    // reads the last screen's runs.
    function moveToEnd() {
        moveTo(list.count - 1)
        list.positionViewAtEnd()
    }
    // A row not read yet opens nothing: its run shows as soon as the read in flight lands.
    function openCurrent() {
        if (list.currentIndex < 0 || list.currentIndex >= list.count) return
        list.sheetByClick = false
        const entry = rows.get(list.currentIndex)
        if (!entry.placeholder) select(entry)
    }
    // The row a person sees first: the current one when it is in view, else the top row in view.
    function currentOrFirstInView() {
        if (list.currentItem && wholeInView(list.currentItem)) return
        const first = rowInView(true)
        if (first >= 0) list.currentIndex = first
        else if (list.currentIndex >= 0) list.positionViewAtIndex(list.currentIndex, ListView.Contain)
    }
    // The first (or the last) row wholly in view, or -1 while none is.
    function rowInView(first) {
        const top = list.contentY
        const bottom = list.contentY + list.height
        for (let y = first ? top : bottom - 1; y >= top && y < bottom; y += first ? 8 : -8) {
            const index = list.indexAt(list.width / 2, y)
            if (index >= 0 && wholeInView(list.itemAtIndex(index))) return index
        }
        return -1
    }
    // Makes row `index` the current row where it stands. A list scrolls a row made current into
    // view, on at once and on again as its highlight follows; a row a click opened stays under the
    // pointer, half under an edge too.
    function makeCurrentInPlace(index) {
        const y = list.contentY
        list.currentIndex = index
        list.contentY = y
        // Moving the view ends the list's following of its current row; the row shows in part.
        list.positionViewAtIndex(index, ListView.Visible)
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
        // Whether the sheet that has the focus now was opened by a click: it gives the focus back
        // on closing with the current row where it was, as a click gives it.
        property bool sheetByClick: false

        onActiveFocusChanged: {
            const byClick = KeyboardFocus.pointerInUse || (activeFocus && sheetByClick)
            if (activeFocus) sheetByClick = false
            if (activeFocus && !byClick) page.currentOrFirstInView()
        }
        // Up and Down are the list's own: they move the current row and keep it in view.
        Keys.onPressed: (event) => {
            switch (event.key) {
            case Qt.Key_Up:
            case Qt.Key_Down:
                if (list.currentIndex >= 0) return
                page.moveIntoView(event.key === Qt.Key_Down)
                break
            case Qt.Key_PageUp: page.movePage(-1); break
            case Qt.Key_PageDown: page.movePage(1); break
            case Qt.Key_Home: page.moveToStart(); break
            case Qt.Key_End: page.moveToEnd(); break
            case Qt.Key_Return:
            case Qt.Key_Enter:
            case Qt.Key_Space: page.openCurrent(); break
            default: return
            }
            event.accepted = true
        }
        // Whatever the wheel did since, a key shows the row it moves to or opens.
        FocusFollower {
            flickable: list
            ownKeys: true
            // A click beside the rows (by the title, in the card's padding) leaves the list with no
            // row of its own: the row the keys left current may lie far from what the person looks
            // at. A click on a row makes it current itself.
            onClickedOnArea: list.currentIndex = -1
        }
        // After the list laid its rows out for the new place.
        onContentYChanged: Qt.callLater(page.fetchInView)
        onCountChanged: Qt.callLater(page.fetchInView)
        onHeightChanged: Qt.callLater(page.fetchInView)

        Connections {
            target: page.rows
            function onLoadingChanged() { Qt.callLater(page.fetchInView) }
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
            // A run not read yet: its row holds the run's place with bars until its read lands.
            required property bool placeholder
            readonly property string runID: model.id

            objectName: placeholder ? "auditRowPlaceholder-" + index : "auditRow-" + runID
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
                Accessible.name: rowItem.placeholder
                                 ? "Run being read"
                                 : rowItem.flowName + ", " + rowItem.timestamp + ", " + rowItem.status
                background: Rectangle {
                    color: rowButton.hovered || rowButton.pressed ? Quarix.bgSunken : "transparent"
                    radius: 8
                    // Inside the row's bounds, so that a row the list scrolls flush to its edge
                    // shows its ring whole.
                    FocusRing {
                        objectName: "auditRowFocusRing"
                        anchors.margins: 0
                        shown: rowItem.ListView.isCurrentItem && list.activeFocus
                        controlRadius: 8 - Quarix.focusRingWidth - 1
                    }
                    // In the places of the timestamp and the flow line of a run not read yet.
                    Column {
                        visible: rowItem.placeholder
                        x: row.inset + 28 + row.spacing
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8
                        Rectangle { width: 96; height: 8; radius: 4; color: Quarix.border }
                        Rectangle { width: 184; height: 10; radius: 5; color: Quarix.border }
                    }
                }
                contentItem: AuditRow {
                    id: row
                    // Keeps its height for a row not read yet, so that nothing moves when it lands.
                    visible: !rowItem.placeholder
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
                    if (rowItem.placeholder) return
                    page.makeCurrentInPlace(rowItem.index)
                    list.forceActiveFocus(Qt.MouseFocusReason)
                    list.sheetByClick = true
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
