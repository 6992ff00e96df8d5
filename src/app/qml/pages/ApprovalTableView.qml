import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Vantrel

// The proposals of a run paused at its approval gate: tick the ones to file, fix their names,
// preview their attachments, then approve the ticked ones or reject them all.
//
// The table can hold a thousand rows, so its list is the page's own vertical scroller: the page's
// padding and the card's top part are the list's header, the card's bottom part its footer, and
// every row draws its own slice of the card. Nothing is drawn as one piece as tall as the card (a
// shadow or a layer that tall outgrows a GL texture and vanishes). The table is wider than most
// windows: every slice shows the same horizontal window onto it, `contentX`, moved by the card's
// scroll bar or a sideways wheel.
//
// Selections and names are never kept here: the controls show the store's rows, and a user's
// change goes to the store only when it differs from what the row holds.
Item {
    id: view
    objectName: "approvalTableView"

    // The run page's copy of the session; only its flowID is read, the rows come from the store.
    property var session: ({})
    property bool showRejectAllConfirmation: false
    // A plain copy of the proposal whose attachment is shown, or null.
    property var previewProposal: null

    readonly property var items: Store.approvalItems
    readonly property string flowID: session && session.flowID ? session.flowID : ""
    readonly property bool canApprove: items.selectedCount > 0 && items.invalidSelectedCount === 0
    readonly property bool popupOpen: rejectDialog.visible || previewLoader.active

    // Layout.
    readonly property real pagePadding: 32
    readonly property real cardRadius: 8
    readonly property real cardWidth: Math.max(0, table.width - 2 * pagePadding)
    readonly property real rowInset: 18
    readonly property real cellSpacing: 8
    readonly property var columnWidths: [34, 52, 94, 220, 260, 200, 80, 260]
    readonly property real columnsWidth: columnWidths.reduce((sum, w) => sum + w, 0)
                                         + cellSpacing * (columnWidths.length - 1)
    readonly property real contentWidth: Math.max(1280, columnsWidth + 2 * rowInset, cardWidth - 2)
    // The sideways scroll bar holds the position; every slice follows it.
    readonly property real contentX: sideBar.position * contentWidth
    readonly property real maxContentX: Math.max(0, contentWidth - (cardWidth - 2))
    onMaxContentXChanged: scrollSidewaysTo(contentX)

    function scrollSidewaysTo(x) {
        sideBar.position = Math.max(0, Math.min(maxContentX, x)) / contentWidth
    }
    // Where a column starts in the content.
    function columnLeft(column) {
        let left = rowInset
        for (let i = 0; i < column; ++i) left += columnWidths[i] + cellSpacing
        return left
    }
    // Whether the keys moved the focus to the control. One that a click focused, or that a closing
    // sheet or question gave the focus back to, shows where it is, and the table stays put.
    function focusedByKeys(control) {
        return control.focusReason === Qt.TabFocusReason || control.focusReason === Qt.BacktabFocusReason
    }
    // Brings a column into the card's window for a control that the keys gave the focus.
    function revealColumn(column, control) {
        if (focusedByKeys(control)) showColumn(column)
    }
    function showColumn(column) {
        const left = columnLeft(column)
        revealSpan(left, left + columnWidths[column])
    }
    // A key shows what it acts on sideways as well, wherever a click or the sideways wheel left
    // the table.
    function revealForKey(control) {
        switch (control.objectName) {
        case "selectAllCheckBox":
        case "rowCheckBox": showColumn(0); break
        case "previewButton": showColumn(6); break
        case "proposedNameField": showColumn(7); break
        case "rejectAllButton":
        case "approveSelectedButton": showFooterButton(control); break
        }
    }
    // Brings the stretch from `left` to `right` of the content into the card's window.
    function revealSpan(left, right) {
        const shown = cardWidth - 2
        if (left < contentX) scrollSidewaysTo(left - rowInset)
        else if (right > contentX + shown) scrollSidewaysTo(right - shown + rowInset)
    }
    // A footer button that the keys reach is shown whole; the footer's row starts 12 into the content.
    function revealFooterButton(button) {
        if (button.activeFocus && focusedByKeys(button)) showFooterButton(button)
    }
    function showFooterButton(button) {
        revealSpan(12 + button.x, 12 + button.x + button.width)
    }
    function approve() {
        if (!canApprove) return
        KeyboardFocus.leadOn(view)
        Store.advanceRun(flowID)
    }

    // Keyboard. The table is one stop in the window's Tab order: Tab from before it lands on the
    // select-all box, Backtab from after it on the last footer button. Inside, Tab and Backtab
    // walk the select-all box, every row's controls in reading order and the footer's buttons; Up
    // and Down, Page Up and Page Down, and (off the name field) Home and End go to the same
    // control of another row, which the keys scroll into view. The row that holds the focus is the
    // list's current row, which the list never gives to another proposal while it is scrolled away.
    function tabReason(forward) {
        return forward ? Qt.TabFocusReason : Qt.BacktabFocusReason
    }
    function focusSelectAll(reason) {
        table.positionViewAtBeginning()
        table.headerItem.selectAllBox.forceActiveFocus(reason)
    }
    function focusFooter(approveButton, reason) {
        table.positionViewAtEnd()
        const footer = table.footerItem
        const button = approveButton && canApprove ? footer.approveButton : footer.rejectButton
        button.forceActiveFocus(reason)
    }
    // Focuses a control of row `index`: `column` is a control's name, or "first" or "last".
    function focusRow(index, column, reason) {
        if (index < 0 || index >= table.count) return
        table.currentIndex = index
        table.positionViewAtIndex(index, ListView.Contain)
        const row = table.currentItem
        const stops = row.stops()
        const name = column === "first" ? stops[0]
                   : column === "last" ? stops[stops.length - 1]
                   : stops.indexOf(column) >= 0 ? column : stops[0]
        const control = row.control(name)
        // A row made current hands the focus at once to the control it last held, for no reason
        // that tells the keys from a click: that control takes it again, for this reason.
        if (control.activeFocus) control.focus = false
        control.forceActiveFocus(reason)
    }
    // Makes row `index` the current row where it stands. A list scrolls a row made current into view,
    // on at once and on again as its highlight follows; a row whose control a click focused stays
    // under the pointer, half under an edge too, so that a second click there hits the same control.
    function makeCurrentInPlace(index) {
        const y = table.contentY
        table.currentIndex = index
        table.contentY = y
        // Moving the view ends the list's following of its current row; the row shows in part.
        table.positionViewAtIndex(index, ListView.Visible)
    }
    // Hands the focus to the window's next (or previous) stop outside the table.
    function leave(forward) {
        const next = (forward ? tabEnd : tabStart).nextItemInFocusChain(forward)
        if (next) next.forceActiveFocus(tabReason(forward))
    }
    function tabFromRow(row, column, forward) {
        const stops = row.stops()
        const at = stops.indexOf(column) + (forward ? 1 : -1)
        if (at >= 0 && at < stops.length) row.control(stops[at]).forceActiveFocus(tabReason(forward))
        else if (forward && row.index + 1 < table.count) focusRow(row.index + 1, "first", Qt.TabFocusReason)
        else if (forward) focusFooter(false, Qt.TabFocusReason)
        else if (row.index > 0) focusRow(row.index - 1, "last", Qt.BacktabFocusReason)
        else focusSelectAll(Qt.BacktabFocusReason)
    }
    // The row a navigation key goes to from row `index`, or -1 for a key that moves nothing.
    function rowForKey(index, key, column) {
        const rowHeight = table.currentItem && table.currentItem.height > 0 ? table.currentItem.height : 50
        const rowsPerPage = Math.max(1, Math.floor(table.height / rowHeight) - 1)
        const last = table.count - 1
        switch (key) {
        case Qt.Key_Up: return index - 1
        case Qt.Key_Down: return Math.min(last, index + 1)
        case Qt.Key_PageUp: return Math.max(0, index - rowsPerPage)
        case Qt.Key_PageDown: return Math.min(last, index + rowsPerPage)
        case Qt.Key_Home: return column === "name" ? -1 : 0
        case Qt.Key_End: return column === "name" ? -1 : last
        default: return -1
        }
    }
    function keyInRow(row, column, event) {
        if (event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab) {
            tabFromRow(row, column, event.key === Qt.Key_Tab && !(event.modifiers & Qt.ShiftModifier))
            event.accepted = true
            return
        }
        if (event.modifiers & (Qt.ControlModifier | Qt.AltModifier)) return
        const target = rowForKey(row.index, event.key, column)
        if (event.key === Qt.Key_Up && target < 0) {
            if (column === "check") focusSelectAll(Qt.BacktabFocusReason)
            event.accepted = true
            return
        }
        if (target < 0) return
        event.accepted = true
        if (target !== row.index)
            focusRow(target, column, target < row.index ? Qt.BacktabFocusReason : Qt.TabFocusReason)
        // Home and End go to the page's ends, as on any page: the first row with the title, the
        // column header and the select-all box above it, the last with the footer below it.
        if (event.key === Qt.Key_Home) table.positionViewAtBeginning()
        else if (event.key === Qt.Key_End) table.positionViewAtEnd()
    }

    // Page Up, Page Down, Home and End that no control of the table took (on the select-all box, a
    // footer button or a cell's text) scroll the page by a screen or to its ends, as on any page.
    // A focused control that this scrolls out of sight hands the focus to the table itself, as a
    // click on no control gives it, and never to another control: a page key only scrolls, and one
    // more Space or Enter would tick a box, approve or reject. Where the table itself has the focus,
    // Up and Down scroll by a line and Space by a screen as well, and Tab goes on from what the view
    // shows.
    Keys.onPressed: (event) => {
        const modifiers = event.modifiers & ~Qt.KeypadModifier
        const noControl = view.Window.activeFocusItem === table
        if (noControl && (event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab)) {
            event.accepted = tabFromView(event.key === Qt.Key_Tab && !(modifiers & Qt.ShiftModifier))
            return
        }
        const spaceUp = event.key === Qt.Key_Space && modifiers === Qt.ShiftModifier
        if (modifiers !== Qt.NoModifier && !spaceUp) return
        const screen = Math.max(40, table.height - 40)
        switch (event.key) {
        case Qt.Key_PageDown: scrollPageTo(table.contentY + screen); break
        case Qt.Key_PageUp: scrollPageTo(table.contentY - screen); break
        case Qt.Key_Home: table.positionViewAtBeginning(); break
        case Qt.Key_End: table.positionViewAtEnd(); break
        case Qt.Key_Down:
        case Qt.Key_Up:
            if (!noControl) return
            scrollPageTo(table.contentY + (event.key === Qt.Key_Down ? lineStep : -lineStep))
            break
        case Qt.Key_Space:
            if (!noControl) return
            scrollPageTo(table.contentY + (spaceUp ? -screen : screen))
            break
        default: return
        }
        event.accepted = true
        handFocusOnAfterPaging()
    }
    // How far Up and Down scroll the table: about a line of text and its spacing.
    readonly property real lineStep: 40
    // The table itself takes the focus after a click on no control of it (see FocusFollower). No
    // row is current then: the keys scroll the page, and show no row that the page left behind.
    Connections {
        target: view.Window.window
        function onActiveFocusItemChanged() {
            if (view.Window.activeFocusItem === table) table.currentIndex = -1
        }
    }
    function scrollPageTo(y) {
        const top = table.originY
        const bottom = Math.max(top, table.originY + table.contentHeight - table.height)
        table.contentY = Math.max(top, Math.min(bottom, y))
    }
    function wholeInView(item) {
        const box = item.mapToItem(table, 0, 0, item.width, item.height)
        return box.y >= -0.5 && box.y + box.height <= table.height + 0.5
    }
    function insideTable(item) {
        for (let up = item; up; up = up.parent)
            if (up === table) return true
        return false
    }
    function handFocusOnAfterPaging() {
        const focused = view.Window.activeFocusItem
        if (focused && focused !== table && insideTable(focused) && !wholeInView(focused)) tableFollower.takeFocus()
    }
    // The stops in view, top to bottom, of the rows' boxes and the select-all box: a function each
    // that gives one the focus for `reason`.
    function stopsInView(reason) {
        const stops = []
        const selectAll = table.headerItem ? table.headerItem.selectAllBox : null
        if (selectAll && wholeInView(selectAll)) stops.push(() => selectAll.forceActiveFocus(reason))
        for (let index = Math.max(0, table.indexAt(0, table.contentY)); index < table.count; ++index) {
            const row = table.itemAtIndex(index)
            if (!row || row.mapToItem(table, 0, 0).y > table.height) break
            if (wholeInView(row)) stops.push(() => view.focusRow(row.index, "check", reason))
        }
        return stops
    }
    // Tab from the table itself goes to the first stop in view, Backtab to the last; whether one was.
    function tabFromView(forward) {
        const stops = stopsInView(tabReason(forward))
        if (stops.length === 0) return false
        stops[forward ? 0 : stops.length - 1]()
        return true
    }

    onShowRejectAllConfirmationChanged: {
        if (showRejectAllConfirmation) rejectDialog.open()
        else rejectDialog.close()
    }

    Shortcut {
        objectName: "approveShortcut"
        sequences: ["Ctrl+Return", "Ctrl+Enter"]
        enabled: view.canApprove && !view.popupOpen
        onActivated: view.approve()
    }

    // Where Tab from before the table arrives: it hands the focus on to the select-all box. So does
    // a new table that takes the focus as it opens, ringed when the keyboard opened it, but not as a
    // box the person chose: Space scrolls past it.
    Item {
        id: tabStart
        objectName: "approvalTableTabStart"
        activeFocusOnTab: true
        Accessible.ignored: true
        onActiveFocusChanged: {
            if (activeFocus) view.focusSelectAll(KeyboardFocus.chosen(tabStart) ? KeyboardFocus.reason : Qt.OtherFocusReason)
        }
    }

    ListView {
        id: table
        objectName: "approvalTable"
        anchors.fill: parent
        clip: true
        model: view.items
        // No current row until a row's control takes the focus: a list makes its first row current
        // when the rows come in, and the current row takes the list's focus, from the select-all
        // box too when the proposals arrive after the table took it.
        currentIndex: -1
        reuseItems: true
        // The rows take the keys: see keyInRow.
        keyNavigationEnabled: false
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.VerticalFlick
        Accessible.role: Accessible.Table
        Accessible.name: "Naming proposals"

        ScrollBar.vertical: ScrollBar {
            objectName: "pageScrollBar"
            policy: ScrollBar.AsNeeded
            Accessible.name: "Scroll page"
        }

        // Whatever the wheel did since, a key shows the control it moves to or acts on.
        FocusFollower {
            id: tableFollower
            flickable: table
            ownKeys: true
            onKeyTargetShown: (target) => view.revealForKey(target)
        }

        WheelHandler {
            objectName: "sidewaysWheel"
            orientation: Qt.Horizontal
            acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
            onWheel: (event) => {
                const delta = event.pixelDelta.x !== 0 ? event.pixelDelta.x : event.angleDelta.x / 8 * 3
                view.scrollSidewaysTo(view.contentX - delta)
            }
        }

        header: Item {
            objectName: "approvalTableTop"
            property alias selectAllBox: selectAll
            width: table.width
            height: view.pagePadding + cardTop.height

            CardSlice {
                id: cardTop
                x: view.pagePadding
                y: view.pagePadding
                height: topColumn.implicitHeight + 1
                roundTop: true

                Column {
                    id: topColumn
                    x: 1 - view.contentX
                    y: 1
                    width: view.contentWidth

                    // Header bar.
                    Rectangle {
                        objectName: "approvalHeaderBar"
                        width: parent.width
                        height: headerBar.implicitHeight + 24
                        color: Quarix.bgSunken

                        RowLayout {
                            id: headerBar
                            anchors.fill: parent
                            anchors.leftMargin: 18
                            anchors.rightMargin: 18
                            anchors.topMargin: 12
                            anchors.bottomMargin: 12
                            spacing: 12

                            Text {
                                text: Quarix.glyph("person.crop.circle.badge.checkmark")
                                font.family: Quarix.icons
                                font.pixelSize: 16
                                color: Quarix.signal
                                Accessible.ignored: true
                            }
                            Text {
                                objectName: "approvalTitle"
                                text: "Review naming proposals"
                                font: Quarix.font(Quarix.interTight, Font.DemiBold, 13)
                                color: Quarix.textPrimary
                                Accessible.role: Accessible.Heading
                                Accessible.name: text
                            }
                            Text {
                                objectName: "approvalCount"
                                text: RunPageRules.approvalCountText(view.items.count)
                                font: Quarix.font(Quarix.mono, Font.Normal, 11)
                                color: Quarix.textMuted
                                Accessible.name: text
                            }
                            Item { Layout.fillWidth: true }
                            Rectangle {
                                objectName: "awaitingApprovalBadge"
                                implicitWidth: badgeText.implicitWidth + 16
                                implicitHeight: badgeText.implicitHeight + 8
                                radius: height / 2
                                color: Quarix.accentTint
                                Text {
                                    id: badgeText
                                    anchors.centerIn: parent
                                    text: "Awaiting approval"
                                    font: Quarix.font(Quarix.mono, Font.DemiBold, 11)
                                    color: Quarix.signal
                                    Accessible.name: text
                                }
                            }
                        }
                    }
                    Rectangle {
                        width: parent.width
                        height: 1
                        color: Quarix.border
                    }
                    // Column headers.
                    Item {
                        width: parent.width
                        height: columnHeaders.implicitHeight + 20

                        Row {
                            id: columnHeaders
                            x: view.rowInset
                            y: 10
                            spacing: view.cellSpacing

                            Item {
                                width: view.columnWidths[0]
                                height: selectAll.implicitHeight
                                TableCheckBox {
                                    id: selectAll
                                    objectName: "selectAllCheckBox"
                                    checked: view.items.allSelected
                                    Accessible.name: "Select all proposals"
                                    onClicked: {
                                        const wanted = !checked
                                        if (wanted !== view.items.allSelected)
                                            Store.updateAllApprovalSelections(view.flowID, wanted)
                                    }
                                    onActiveFocusChanged: if (activeFocus) view.revealColumn(0, selectAll)
                                    Keys.onTabPressed: {
                                        if (table.count > 0) view.focusRow(0, "first", Qt.TabFocusReason)
                                        else view.focusFooter(false, Qt.TabFocusReason)
                                    }
                                    Keys.onBacktabPressed: view.leave(false)
                                    Keys.onDownPressed: view.focusRow(0, "check", Qt.TabFocusReason)
                                }
                            }
                            Repeater {
                                model: ["idx", "date", "sender", "subject", "original", "preview", "proposed"]
                                delegate: Text {
                                    required property string modelData
                                    required property int index
                                    objectName: "columnHeader_" + modelData
                                    width: view.columnWidths[index + 1]
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: modelData.toUpperCase()
                                    font.family: Quarix.mono
                                    font.weight: Quarix.faceWeight(Quarix.mono, Font.DemiBold)
                                    font.pixelSize: 10
                                    font.letterSpacing: 1.5
                                    color: Quarix.textMuted
                                    Accessible.name: text
                                }
                            }
                        }
                    }
                }
            }
        }

        delegate: ProposalRow {
            width: table.width
        }

        footer: Item {
            objectName: "approvalTableBottom"
            property alias rejectButton: rejectButton
            property alias approveButton: approveButton
            width: table.width
            height: cardBottom.height + view.pagePadding

            CardSlice {
                id: cardBottom
                x: view.pagePadding
                y: 0
                height: bottomColumn.implicitHeight + 1
                roundBottom: true

                Column {
                    id: bottomColumn
                    x: 1
                    width: parent.width - 2

                    Rectangle {
                        width: parent.width
                        height: 1
                        color: Quarix.border
                        opacity: 0.5
                    }
                    Item {
                        width: parent.width
                        height: footerRow.implicitHeight + 24
                        clip: true

                        RowLayout {
                            id: footerRow
                            x: 12 - view.contentX
                            y: 12
                            width: view.contentWidth - 24
                            spacing: 8

                            Text {
                                objectName: "approvalFooterText"
                                text: RunPageRules.approvalFooterText(view.items.selectedCount, view.items.count,
                                                                      view.items.invalidSelectedCount)
                                font: Quarix.font(Quarix.mono, Font.Normal, 11)
                                color: Quarix.textMuted
                                Accessible.name: text
                            }
                            Item { Layout.fillWidth: true }
                            QuarixButton {
                                id: rejectButton
                                objectName: "rejectAllButton"
                                text: "Reject all"
                                variant: "danger"
                                size: "md"
                                focusPolicy: Qt.ClickFocus
                                onClicked: view.showRejectAllConfirmation = true
                                onActiveFocusChanged: view.revealFooterButton(rejectButton)
                                Keys.onTabPressed: {
                                    if (view.canApprove) view.focusFooter(true, Qt.TabFocusReason)
                                    else view.leave(true)
                                }
                                Keys.onBacktabPressed: {
                                    if (table.count > 0) view.focusRow(table.count - 1, "last", Qt.BacktabFocusReason)
                                    else view.focusSelectAll(Qt.BacktabFocusReason)
                                }
                            }
                            QuarixButton {
                                id: approveButton
                                objectName: "approveSelectedButton"
                                focusPolicy: Qt.ClickFocus
                                Keys.onTabPressed: view.leave(true)
                                Keys.onBacktabPressed: view.focusFooter(false, Qt.BacktabFocusReason)
                                text: "Approve selected (Ctrl+\u21A9)"
                                variant: "primary"
                                size: "md"
                                enabled: view.canApprove
                                opacity: enabled ? (down ? 0.78 : 1) : 0.45
                                onClicked: view.approve()
                                onActiveFocusChanged: view.revealFooterButton(approveButton)
                            }
                        }
                    }
                }
            }
        }
    }

    // Kept at the bottom of the page's window rather than under the card's last row, which may be
    // a thousand rows away.
    ScrollBar {
        id: sideBar
        objectName: "tableSideScrollBar"
        x: view.pagePadding
        anchors.bottom: parent.bottom
        width: view.cardWidth
        orientation: Qt.Horizontal
        policy: view.maxContentX > 0 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        visible: view.maxContentX > 0
        size: (view.cardWidth - 2) / view.contentWidth
        Accessible.name: "Scroll table sideways"
    }

    // One proposal: a hairline, then its eight cells, top-aligned; the row grows with its longest
    // text.
    component ProposalRow: FocusScope {
        id: row
        required property var model
        required property int index

        readonly property string proposalID: model.id
        objectName: "proposalRow_" + index
        height: slice.height

        // Keyboard: the row's controls in reading order, the one with the focus, and the keys
        // that move it (see keyInRow). A row whose control takes the focus, by key or click,
        // becomes the list's current row.
        readonly property string focusedColumn: rowCheck.activeFocus ? "check"
                                                : previewButton.activeFocus ? "preview"
                                                : nameField.activeFocus ? "name" : ""
        function stops() {
            return previewButton.enabled ? ["check", "preview", "name"] : ["check", "name"]
        }
        function control(column) {
            return column === "check" ? rowCheck : column === "preview" ? previewButton : nameField
        }
        onFocusedColumnChanged: if (focusedColumn !== "" && table.currentIndex !== index) view.makeCurrentInPlace(index)
        Keys.onPressed: (event) => { if (row.focusedColumn !== "") view.keyInRow(row, row.focusedColumn, event) }
        // A kept row goes on to show another proposal with none of its controls marked for focus.
        ListView.onPooled: {
            rowCheck.focus = false
            previewButton.focus = false
            nameField.focus = false
        }

        CardSlice {
            id: slice
            x: view.pagePadding
            height: rowColumn.implicitHeight

            Item {
                id: rowColumn
                x: 1
                width: parent.width - 2
                implicitHeight: cells.implicitHeight + 29
                clip: true

                Rectangle {
                    width: parent.width
                    height: 1
                    color: Quarix.border
                    opacity: 0.5
                }
                Row {
                    id: cells
                    x: view.rowInset - view.contentX
                    y: 15
                    spacing: view.cellSpacing

                    Item {
                        width: view.columnWidths[0]
                        height: rowCheck.implicitHeight
                        TableCheckBox {
                            id: rowCheck
                            objectName: "rowCheckBox"
                            checked: row.model.isSelected
                            Accessible.name: "Select proposal " + row.model.proposalIndex
                            onClicked: {
                                const wanted = !checked
                                if (wanted !== row.model.isSelected)
                                    Store.updateApprovalSelection(view.flowID, row.proposalID, wanted)
                            }
                            onActiveFocusChanged: if (activeFocus) view.revealColumn(0, rowCheck)
                        }
                    }
                    TableCell {
                        objectName: "idxCell"
                        width: view.columnWidths[1]
                        text: String(row.model.proposalIndex)
                        what: "Index"
                    }
                    TableCell {
                        objectName: "dateCell"
                        width: view.columnWidths[2]
                        text: row.model.date
                        what: "Date"
                    }
                    TableCell {
                        objectName: "senderCell"
                        width: view.columnWidths[3]
                        text: row.model.sender
                        what: "Sender"
                    }
                    TableCell {
                        objectName: "subjectCell"
                        width: view.columnWidths[4]
                        text: row.model.subject
                        what: "Subject"
                    }
                    TableCell {
                        objectName: "originalCell"
                        width: view.columnWidths[5]
                        text: row.model.originalName
                        what: "Original name"
                    }
                    Item {
                        width: view.columnWidths[6]
                        height: previewButton.implicitHeight
                        QuarixButton {
                            id: previewButton
                            objectName: "previewButton"
                            text: "Preview"
                            variant: "secondary"
                            size: "md"
                            // An empty path is still a path: the sheet says what it can show.
                            enabled: row.model.previewPath !== undefined && row.model.previewPath !== null
                            focusPolicy: Qt.ClickFocus
                            opacity: enabled ? (down ? 0.78 : 1) : 0.45
                            Accessible.name: "Preview proposal " + row.model.proposalIndex
                            onClicked: view.previewProposal = view.items.get(row.index)
                            onActiveFocusChanged: if (activeFocus) view.revealColumn(6, previewButton)
                        }
                    }
                    Column {
                        width: view.columnWidths[7]
                        spacing: 4

                        SunkenWell {
                            width: parent.width
                            radius: 2
                            TextField {
                                id: nameField
                                objectName: "proposedNameField"
                                text: row.model.proposedName
                                leftPadding: 8
                                rightPadding: 8
                                topPadding: 4
                                bottomPadding: 4
                                font: Quarix.font(Quarix.inter, Font.Medium, 12)
                                color: Quarix.textPrimary
                                selectionColor: Quarix.accentTint
                                selectedTextColor: Quarix.textPrimary
                                selectByMouse: true
                                // The start of a long name while another field has the focus:
                                // as QuarixTextField does, the field follows the cursor home
                                // before it stops following, or the name stays drawn where it
                                // was scrolled.
                                autoScroll: false
                                activeFocusOnTab: false
                                background: Item {
                                    FocusRing {
                                        objectName: "focusRing"
                                        shown: nameField.activeFocus
                                        controlRadius: 2
                                    }
                                }
                                Accessible.name: "Proposed name " + row.model.proposalIndex
                                // Names are stored exactly as typed, spaces and all.
                                onTextEdited: {
                                    if (text !== row.model.proposedName)
                                        Store.updateApprovalProposal(view.flowID, row.proposalID, text)
                                }
                                onActiveFocusChanged: {
                                    if (activeFocus) {
                                        autoScroll = true
                                        view.revealColumn(7, nameField)
                                        return
                                    }
                                    const caret = cursorPosition
                                    cursorPosition = 0
                                    autoScroll = false
                                    cursorPosition = caret
                                }
                            }
                        }
                        Text {
                            objectName: "nameWarning"
                            visible: row.model.isSelected && !row.model.nameIsValid
                            text: "Not a valid file name"
                            font: Quarix.font(Quarix.inter, Font.Normal, 11)
                            color: Quarix.warning
                            Accessible.name: text
                        }
                    }
                }
            }
        }
    }

    // One horizontal slice of the table's card: its fill and its side borders, with the rounded
    // top or bottom when it is the card's first or last slice.
    component CardSlice: Item {
        id: sliceRoot
        property bool roundTop: false
        property bool roundBottom: false
        default property alias content: holder.data
        width: view.cardWidth
        clip: roundTop || roundBottom

        readonly property bool rounded: roundTop || roundBottom

        // A rounded slice is a rounded rectangle reaching past its open end, cut by the clip.
        Rectangle {
            anchors.fill: parent
            anchors.topMargin: sliceRoot.roundTop || !sliceRoot.rounded ? 0 : -view.cardRadius - 1
            anchors.bottomMargin: sliceRoot.roundBottom || !sliceRoot.rounded ? 0 : -view.cardRadius - 1
            radius: sliceRoot.rounded ? view.cardRadius : 0
            color: Quarix.bgRaised
        }
        Item {
            id: holder
            anchors.fill: parent
        }
        // The outline goes over the content, so a tinted bar at the top keeps the card's edge.
        Rectangle {
            visible: sliceRoot.rounded
            anchors.fill: parent
            anchors.topMargin: sliceRoot.roundTop ? 0 : -view.cardRadius - 1
            anchors.bottomMargin: sliceRoot.roundBottom ? 0 : -view.cardRadius - 1
            radius: view.cardRadius
            color: "transparent"
            border.width: 1
            border.color: Quarix.border
        }
        Rectangle { visible: !sliceRoot.rounded; width: 1; height: parent.height; color: Quarix.border }
        Rectangle { visible: !sliceRoot.rounded; x: parent.width - 1; width: 1; height: parent.height; color: Quarix.border }
    }

    // A checkbox that shows what the store holds: a click only reports, the store decides.
    component TableCheckBox: CheckBox {
        id: box
        checkable: false
        padding: 0
        spacing: 0
        text: ""
        // The table walks its boxes itself: see keyInRow.
        focusPolicy: Qt.ClickFocus
        implicitWidth: indicator.implicitWidth
        implicitHeight: indicator.implicitHeight
        Accessible.role: Accessible.CheckBox
        Accessible.checkable: true
        Accessible.checked: checked
        indicator: Rectangle {
            implicitWidth: 16
            implicitHeight: 16
            radius: 4
            color: box.checked ? Quarix.signal : Quarix.bgRaised
            border.width: 1
            border.color: box.checked ? Quarix.signal : Quarix.borderStrong
            Text {
                anchors.centerIn: parent
                visible: box.checked
                text: Quarix.glyph("checkmark")
                font.family: Quarix.icons
                font.pixelSize: 13
                color: Quarix.paper
                Accessible.ignored: true
            }
            FocusRing {
                shown: box.activeFocus
                controlRadius: 4
            }
        }
        contentItem: Item {}
    }

    // A text as the proposal holds it: wrapped, never cut, selectable for copying.
    component TableCell: TextEdit {
        property string what: ""
        readOnly: true
        selectByMouse: true
        activeFocusOnTab: false
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        font: Quarix.font(Quarix.inter, Font.Normal, 12)
        color: Quarix.textPrimary
        selectionColor: Quarix.accentTint
        selectedTextColor: Quarix.textPrimary
        Accessible.name: what + ": " + text
    }

    Dialog {
        id: rejectDialog
        objectName: "rejectAllDialog"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(440, parent ? parent.width - 48 : 440)
        modal: true
        closePolicy: Popup.CloseOnEscape
        padding: 24
        onClosed: view.showRejectAllConfirmation = false

        T.Overlay.modal: Rectangle {
            color: Quarix.alpha(Quarix.ink, 0.28)
        }
        background: Rectangle {
            color: Quarix.bgRaised
            radius: 12
            border.width: 1
            border.color: Quarix.border
        }
        contentItem: ColumnLayout {
            spacing: 16
            Text {
                objectName: "rejectAllTitle"
                Layout.fillWidth: true
                text: "Reject all proposals?"
                wrapMode: Text.Wrap
                font: Quarix.font(Quarix.interTight, Font.DemiBold, 15)
                color: Quarix.textPrimary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                objectName: "rejectAllMessage"
                Layout.fillWidth: true
                text: "This monthly receipts archive run ends here, no files are written, but the audit log entry is kept."
                wrapMode: Text.Wrap
                font: Quarix.font(Quarix.inter, Font.Normal, 13)
                color: Quarix.textMuted
                Accessible.name: text
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                Item { Layout.fillWidth: true }
                QuarixButton {
                    id: rejectCancelButton
                    objectName: "rejectAllCancelButton"
                    text: "Cancel"
                    variant: "secondary"
                    size: "md"
                    onClicked: rejectDialog.close()
                }
                QuarixButton {
                    objectName: "rejectAllConfirmButton"
                    text: "Reject all and end workflow"
                    variant: "danger"
                    size: "md"
                    onClicked: {
                        rejectDialog.close()
                        KeyboardFocus.leadOn(view)
                        Store.rejectAllApprovalItems(view.flowID)
                    }
                }
            }
        }
        // The safe answer takes the focus, ringed when the keys asked the question.
        onOpened: KeyboardFocus.give(rejectCancelButton)
    }

    // Where Backtab from after the table arrives: it hands the focus on to the last footer button.
    Item {
        id: tabEnd
        objectName: "approvalTableTabEnd"
        activeFocusOnTab: true
        Accessible.ignored: true
        onActiveFocusChanged: if (activeFocus) view.focusFooter(true, Qt.BacktabFocusReason)
    }

    Loader {
        id: previewLoader
        objectName: "previewSheetLoader"
        active: view.previewProposal !== null
        sourceComponent: AttachmentPreviewSheet {
            item: view.previewProposal
            onClosed: view.previewProposal = null
            Component.onCompleted: open()
        }
    }
}
