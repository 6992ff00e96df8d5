import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vantrel

// One group of the library: a folder, or the uncategorized workflows. Its header names it and, for
// a folder, holds the folder menu; each card has a context menu that moves or removes its workflow.
ColumnLayout {
    id: sectionView

    // id, folderID ("" for the uncategorized group), name, flowIDs and isUncategorized.
    property var section: ({})
    // The section's place among all sections, and how many of them are folders.
    property int index: 0
    property int folderCount: 0
    // Opens the context menu of a card: (card, x, y, { flowID, folderID, offset, flowCount, isRemovable }).
    property var openFlowMenu: undefined
    // Told (folderID, index) when a choice of the folder's menu is made, which may move, make
    // again or remove the folder's button while it has the focus.
    property var folderChosen: undefined

    function chose() {
        if (typeof folderChosen === "function") folderChosen(folderID, index)
    }
    function giveMenuButtonFocus() {
        return folderMenuButton.visible && KeyboardFocus.give(folderMenuButton)
    }

    // The cards' ids, replaced only when they change, so that a store update that leaves the
    // order alone keeps every card (and the focus inside it).
    property var flowIDs: []
    function syncFlowIDs() {
        const next = section.flowIDs || []
        if (next.length !== flowIDs.length || next.some((id, at) => id !== flowIDs[at])) flowIDs = next
    }
    onSectionChanged: syncFlowIDs()
    Component.onCompleted: syncFlowIDs()
    readonly property string folderID: section.folderID || ""

    spacing: 10

    RowLayout {
        objectName: "sectionHeader"
        Layout.fillWidth: true
        spacing: 8

        Text {
            objectName: "sectionIcon"
            text: Quarix.glyph(sectionView.section.isUncategorized ? "tray" : "folder")
            font.family: Quarix.icons
            font.pixelSize: 14
            color: Quarix.textMuted
            Accessible.ignored: true
        }
        Text {
            objectName: "sectionName"
            // Never wider than the row leaves it: a long name elides, and the count stays beside
            // it. Capped at its whole-pixel width: capped at a fractional one, the laid-out width
            // rounds below it and the name elides with room to spare.
            Layout.fillWidth: true
            Layout.maximumWidth: Math.ceil(implicitWidth)
            text: sectionView.section.name || ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Quarix.font(Quarix.interTight, Font.DemiBold, 13)
            color: Quarix.textMuted
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            objectName: "sectionCount"
            text: String(sectionView.flowIDs.length)
            font: Quarix.font(Quarix.mono, Font.Normal, 11)
            color: Quarix.withOpacity(Quarix.textMuted, 0.6)
            Accessible.role: Accessible.StaticText
            Accessible.name: qsTr("%1 workflows").arg(text)
        }
        Item {
            Layout.fillWidth: true
        }
        QuarixButton {
            id: folderMenuButton
            objectName: "folderMenuButton"
            visible: sectionView.folderID !== ""
            symbol: "ellipsis"
            symbolFrame: 24
            variant: "ghost"
            size: "sm"
            Accessible.name: qsTr("Folder %1").arg(sectionView.section.name || "")
            // Under the button, its trailing edge on the button's: the button sits at the card's
            // trailing edge, and a menu opened from its leading edge would run into the window's.
            onClicked: folderMenu.popup(folderMenuButton, folderMenuButton.width - folderMenu.width, folderMenuButton.height)

            LibraryMenu {
                id: folderMenu
                objectName: "folderMenu"

                LibraryMenuItem {
                    objectName: "moveFolderUpItem"
                    symbol: "arrow.up"
                    text: "Move folder up"
                    enabled: FlowScreenRules.canMoveUp(sectionView.index)
                    Accessible.name: text
                    onTriggered: {
                        sectionView.chose()
                        Store.moveFolder(sectionView.folderID, 0)
                    }
                }
                LibraryMenuItem {
                    objectName: "moveFolderDownItem"
                    symbol: "arrow.down"
                    text: "Move folder down"
                    enabled: FlowScreenRules.canMoveDown(sectionView.index, sectionView.folderCount)
                    Accessible.name: text
                    onTriggered: {
                        sectionView.chose()
                        Store.moveFolder(sectionView.folderID, 1)
                    }
                }
                MenuSeparator {}
                LibraryMenuItem {
                    destructive: true
                    objectName: "deleteFolderItem"
                    text: "Delete folder"
                    onTriggered: {
                        sectionView.chose()
                        Store.deleteFlowFolder(sectionView.folderID)
                    }
                }
            }
        }
    }

    SunkenWell {
        objectName: "emptyFolderWell"
        visible: sectionView.flowIDs.length === 0
        Layout.fillWidth: true
        radius: 12

        Item {
            implicitWidth: emptyText.implicitWidth + 24
            implicitHeight: emptyText.implicitHeight + 24
            Text {
                id: emptyText
                objectName: "emptyFolderText"
                anchors.fill: parent
                anchors.margins: 12
                text: "This folder doesn't have any flows yet."
                wrapMode: Text.Wrap
                font: Quarix.font(Quarix.inter, Font.Normal, 12)
                color: Quarix.textMuted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    // A column, not a column layout: the cards come and go with every move, and Qt Quick Layouts
    // can go on laying out a card its repeater has dropped (a crash at the next resize); a
    // positioner reads its children afresh each time. Each card is as tall as its content asks at
    // the column's width.
    Column {
        id: cards
        objectName: "sectionCards"
        visible: sectionView.flowIDs.length > 0
        Layout.fillWidth: true
        spacing: 10

        Repeater {
            model: sectionView.flowIDs

            FlowSummaryCard {
                id: card
                required property string modelData
                required property int index
                readonly property string flowID: modelData

                objectName: "libraryCard-" + flowID
                width: cards.width
                // A right click gives the card itself the focus, as a click on a control gives it
                // that control: its menu gives it back there (or to the card in its new place), and
                // Tab goes on from the card. Like a control's, the reason it came for tells the
                // page not to scroll to a card the pointer focused.
                property int focusReason: Qt.OtherFocusReason
                Accessible.role: Accessible.Grouping
                Accessible.name: card.flow.name || ""
                flow: {
                    Store.flows
                    return Store.flows.flowOf(flowID)
                }
                open: function() { Store.openFlow(card.flowID) }
                run: function() { Store.startRun(card.flowID, "Manual", true) }
                runWithInputFileURL: function(url) { Store.startRun(card.flowID, "Manual", true, url) }

                function openContextMenu(x, y) {
                    if (typeof sectionView.openFlowMenu !== "function") return
                    sectionView.openFlowMenu(card, x, y, {
                        flowID: card.flowID,
                        folderID: sectionView.folderID,
                        offset: card.index,
                        flowCount: sectionView.flowIDs.length,
                        isRemovable: card.flow.isRemovable === true
                    })
                }

                // The card holds the focus as a control does, so it shows the ring a control shows:
                // the first key after its menu closes rings the card the keys go on from.
                FocusRing {
                    objectName: "cardFocusRing"
                    shown: card.activeFocus
                    controlRadius: 12
                }
                TapHandler {
                    acceptedButtons: Qt.RightButton
                    onTapped: (eventPoint) => {
                        KeyboardFocus.give(card)
                        card.openContextMenu(eventPoint.position.x, eventPoint.position.y)
                    }
                }
                // The Menu key on any control of the card opens the same menu.
                Keys.onPressed: (event) => {
                    if (event.key !== Qt.Key_Menu) return
                    event.accepted = true
                    card.openContextMenu(card.width / 2, card.height / 2)
                }
                // The card is no Tab stop, so Tab would start again from the window's top: from the
                // card itself it goes on to its first control, and Backtab to the control before it.
                Keys.onTabPressed: (event) => card.tabOn(event, !(event.modifiers & Qt.ShiftModifier))
                Keys.onBacktabPressed: (event) => card.tabOn(event, false)
                function tabOn(event, forward) {
                    const next = card.Window.activeFocusItem === card ? card.nextItemInFocusChain(forward) : null
                    event.accepted = next !== null
                    if (next) next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                }
            }
        }
    }
}
