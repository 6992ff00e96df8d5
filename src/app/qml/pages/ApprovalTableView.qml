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
    // Brings a column into the card's window, for keyboard focus.
    function revealColumn(column) {
        const left = columnLeft(column)
        const right = left + columnWidths[column]
        const shown = cardWidth - 2
        if (left < contentX) scrollSidewaysTo(left - rowInset)
        else if (right > contentX + shown) scrollSidewaysTo(right - shown + rowInset)
    }
    function approve() {
        if (canApprove) Store.advanceRun(flowID)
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

    ListView {
        id: table
        objectName: "approvalTable"
        anchors.fill: parent
        clip: true
        model: view.items
        reuseItems: true
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.VerticalFlick
        Accessible.role: Accessible.Table
        Accessible.name: "Naming proposals"

        ScrollBar.vertical: ScrollBar {
            objectName: "pageScrollBar"
            policy: ScrollBar.AsNeeded
            Accessible.name: "Scroll page"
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
                                    onActiveFocusChanged: if (activeFocus) view.revealColumn(0)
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
                                objectName: "rejectAllButton"
                                text: "Reject all"
                                variant: "danger"
                                size: "md"
                                onClicked: view.showRejectAllConfirmation = true
                            }
                            QuarixButton {
                                objectName: "approveSelectedButton"
                                text: "Approve selected (Ctrl+\u21A9)"
                                variant: "primary"
                                size: "md"
                                enabled: view.canApprove
                                opacity: enabled ? (down ? 0.78 : 1) : 0.45
                                onClicked: view.approve()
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
    component ProposalRow: Item {
        id: row
        required property var model
        required property int index

        readonly property string proposalID: model.id
        objectName: "proposalRow_" + index
        height: slice.height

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
                            onActiveFocusChanged: if (activeFocus) view.revealColumn(0)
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
                            opacity: enabled ? (down ? 0.78 : 1) : 0.45
                            Accessible.name: "Preview proposal " + row.model.proposalIndex
                            onClicked: view.previewProposal = view.items.get(row.index)
                            onActiveFocusChanged: if (activeFocus) view.revealColumn(6)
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
                                // The start of a long name while another field has the focus.
                                autoScroll: activeFocus
                                background: null
                                Accessible.name: "Proposed name " + row.model.proposalIndex
                                // Names are stored exactly as typed, spaces and all.
                                onTextEdited: {
                                    if (text !== row.model.proposedName)
                                        Store.updateApprovalProposal(view.flowID, row.proposalID, text)
                                }
                                onActiveFocusChanged: if (activeFocus) view.revealColumn(7)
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
        focusPolicy: Qt.StrongFocus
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
                shown: box.visualFocus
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
                        Store.rejectAllApprovalItems(view.flowID)
                    }
                }
            }
        }
        onOpened: rejectCancelButton.forceActiveFocus()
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
