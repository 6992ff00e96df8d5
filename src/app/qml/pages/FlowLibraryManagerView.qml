import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vantrel

// The library: every folder with its workflows, then the uncategorized ones, and the form that
// makes a new folder. The form's state lives as long as the page.
ColumnLayout {
    id: library

    property bool isAddingFolder: false
    property string newFolderName: ""

    spacing: 16

    FlowsPageTotals {
        id: counts
        store: Store
    }

    // A blank name keeps the form open with what was typed. The form closes with the focus in it,
    // which goes on to the new folder.
    function commitFolder() {
        const name = FlowScreenRules.newFolderName(newFolderName)
        if (name === undefined) return
        const before = folderIDs()
        Store.createFlowFolder(name)
        newFolderName = ""
        isAddingFolder = false
        const made = folderIDs().find(id => !before.includes(id))
        if (made !== undefined && KeyboardFocus.isAdrift(library)) giveFolderFocus(made, -1)
    }

    function cancelFolder() {
        isAddingFolder = false
        newFolderName = ""
        if (KeyboardFocus.isAdrift(library)) KeyboardFocus.give(newFolderButton)
    }

    // A card's menu, made afresh for every opening so that its folders and items are the store's
    // current ones. It belongs to the library, not to the card: choosing an item may move or remove
    // the card while the menu is still handling the choice. A menu opened from a control of the
    // card gives that control the focus back, wherever the choice moved the card.
    function openFlowMenu(card, x, y, properties) {
        const kind = properties.isRemovable ? removableMenuComponent : fixedMenuComponent
        const focused = library.Window.activeFocusItem
        properties.openerName = focused && holds(card, focused) ? focused.objectName : ""
        const menu = kind.createObject(library, properties)
        const at = card.mapToItem(library, x, y)
        menu.popup(at.x, at.y)
        return menu
    }

    // ---- Where the focus goes when a choice takes away the control that had it.

    function holds(root, item) {
        for (let up = item; up; up = up.parent)
            if (up === root) return true
        return false
    }
    function findNamed(root, name) {
        if (!root) return null
        if (root.objectName === name) return root
        for (let i = 0; i < root.children.length; ++i) {
            const found = findNamed(root.children[i], name)
            if (found) return found
        }
        return null
    }
    function folderIDs() {
        const ids = []
        const sections = Store.flowFolderSections
        for (let i = 0; i < sections.rowCount(); ++i) {
            const section = sections.get(i)
            if (!section.isUncategorized) ids.push(section.folderID)
        }
        return ids
    }
    // The card's control named `openerName`, once the menu opened from it has closed, if the
    // choice left the focus nowhere (the card was made again in its new place).
    function giveCardFocus(flowID, openerName) {
        if (openerName === "" || !KeyboardFocus.isAdrift(library)) return
        KeyboardFocus.give(findNamed(findNamed(sectionColumn, "libraryCard-" + flowID), openerName))
    }
    // The folder's menu button; for a folder that is gone, the first control of the section now
    // in its place (`index`, or the last one), else "New folder".
    function giveFolderFocus(folderID, index) {
        for (let i = 0; i < sections.count; ++i) {
            const slot = sections.itemAt(i)
            if (slot && slot.sectionView.folderID === folderID && slot.sectionView.giveMenuButtonFocus()) return
        }
        const place = Math.min(index, sections.count - 1)
        if (place >= 0 && KeyboardFocus.giveFirstUnder(sections.itemAt(place))) return
        KeyboardFocus.give(newFolderButton)
    }
    function folderChosen(folderID, index) {
        Qt.callLater(() => { if (KeyboardFocus.isAdrift(library)) giveFolderFocus(folderID, index) })
    }

    // A column, not a column layout, for the same reason as a section's cards: folders move, come
    // and go, and a positioner never holds on to a section its repeater has dropped.
    Column {
        id: sectionColumn
        objectName: "flowFolderSections"
        Layout.fillWidth: true
        visible: sections.count > 0
        spacing: 0

        Repeater {
            id: sections
            model: Store.flowFolderSections

            Column {
                id: sectionSlot
                required property var model
                required property int index
                readonly property alias sectionView: sectionView

                width: sectionColumn.width
                spacing: 0

                // 16 above and below the hairline.
                Item {
                    objectName: "sectionDivider"
                    visible: sectionSlot.index > 0
                    width: parent.width
                    height: 33

                    Rectangle {
                        y: 16
                        width: parent.width
                        height: 1
                        color: Quarix.border
                    }
                }
                FlowFolderSectionView {
                    id: sectionView
                    objectName: "folderSection-" + sectionSlot.model.id
                    width: parent.width
                    section: ({
                        id: sectionSlot.model.id, folderID: sectionSlot.model.folderID || "",
                        name: sectionSlot.model.name, flowIDs: sectionSlot.model.flowIDs,
                        isUncategorized: sectionSlot.model.isUncategorized
                    })
                    index: sectionSlot.index
                    folderCount: counts.folderCount
                    openFlowMenu: library.openFlowMenu
                    folderChosen: library.folderChosen
                }
            }
        }
    }

    // "New folder" and the form it opens share one place, so that the form opens where the button
    // stood. Laid out below the sections as a place of its own, the form would have none until the
    // next frame, and the page, keeping the focused field in view, would scroll to where the field
    // stood before that: the library's top.
    Item {
        objectName: "newFolderSlot"
        implicitWidth: library.isAddingFolder ? newFolderForm.implicitWidth : newFolderButton.implicitWidth
        implicitHeight: library.isAddingFolder ? newFolderForm.implicitHeight : newFolderButton.implicitHeight

        QuarixButton {
            id: newFolderButton
            objectName: "newFolderButton"
            visible: !library.isAddingFolder
            text: "New folder"
            leadingSymbol: "folder.badge.plus"
            variant: "secondary"
            size: "md"
            Accessible.name: text
            onClicked: {
                library.isAddingFolder = true
                KeyboardFocus.give(folderNameField)
            }
        }

        RowLayout {
            id: newFolderForm
            objectName: "newFolderForm"
            visible: library.isAddingFolder
            spacing: 10
            // Escape from the field or either button cancels, as "Cancel" does.
            Keys.onEscapePressed: library.cancelFolder()

            QuarixTextField {
                id: folderNameField
                objectName: "folderNameField"
                Layout.preferredWidth: 260
                text: library.newFolderName
                placeholderText: "Folder name"
                Accessible.name: placeholderText
                onTextEdited: library.newFolderName = text
                onAccepted: library.commitFolder()

                Text {
                    objectName: "folderNamePlaceholder"
                    x: folderNameField.leftPadding
                    anchors.verticalCenter: parent.verticalCenter
                    visible: folderNameField.text === ""
                    text: folderNameField.placeholderText
                    font: folderNameField.font
                    color: Quarix.textFaint
                    Accessible.ignored: true
                }
            }
            QuarixButton {
                objectName: "createFolderButton"
                text: "Create"
                variant: "primary"
                size: "md"
                Accessible.name: text
                onClicked: library.commitFolder()
            }
            QuarixButton {
                objectName: "cancelFolderButton"
                text: "Cancel"
                variant: "secondary"
                size: "md"
                Accessible.name: text
                onClicked: library.cancelFolder()
            }
        }
    }

    // A card's menu. An installed workflow's ends with a separator and "Remove", declared with it:
    // added to the menu once made, they upset the current item of the menu's list ("Binding loop
    // detected for property currentIndex" from Qt's Menu).
    component FlowCardMenu: LibraryMenu {
        id: contextMenu
        objectName: "flowContextMenu"

        property string flowID
        property string folderID
        property int offset: 0
        property int flowCount: 0
        property bool isRemovable: false
        // The objectName of the card's control the menu was opened from; "" for none.
        property string openerName: ""
        // The library's folders when the menu opened, in order: { folderID, name }. Read once, not
        // bound: a choice republishes the sections, and a binding would then replace the very
        // item being chosen, which takes the menu's own closing with it.
        property var folders: []
        function readFolders() {
            const list = []
            const sections = Store.flowFolderSections
            for (let i = 0; i < sections.rowCount(); ++i) {
                const section = sections.get(i)
                if (!section.isUncategorized) list.push({ folderID: section.folderID, name: section.name })
            }
            return list
        }

        Component.onCompleted: folders = readFolders()
        onClosed: {
            const flowID = contextMenu.flowID
            const openerName = contextMenu.openerName
            Qt.callLater(() => library.giveCardFocus(flowID, openerName))
            contextMenu.destroy()
        }
        // The item that opens the "Move to folder" submenu; spelled out as a component, which an
        // inline component's property does not make of an object by itself.
        delegate: Component {
            LibraryMenuItem {}
        }

        LibraryMenuItem {
            objectName: "moveFlowUpItem"
            symbol: "arrow.up"
            text: "Move up"
            enabled: FlowScreenRules.canMoveUp(contextMenu.offset)
            Accessible.name: text
            onTriggered: Store.moveFlow(contextMenu.flowID, contextMenu.folderID, 0)
        }
        LibraryMenuItem {
            objectName: "moveFlowDownItem"
            symbol: "arrow.down"
            text: "Move down"
            enabled: FlowScreenRules.canMoveDown(contextMenu.offset, contextMenu.flowCount)
            Accessible.name: text
            onTriggered: Store.moveFlow(contextMenu.flowID, contextMenu.folderID, 1)
        }
        LibraryMenu {
            id: moveToMenu
            objectName: "moveToFolderMenu"
            title: "Move to folder"

            LibraryMenuItem {
                objectName: "moveToUncategorizedItem"
                symbolColumn: false
                text: "Uncategorized"
                Accessible.name: text
                onTriggered: Store.assignFlow(contextMenu.flowID, "")
            }
            Instantiator {
                model: contextMenu.folders
                delegate: LibraryMenuItem {
                    required property var modelData
                    required property int index
                    objectName: "moveToFolderItem" + index
                    symbolColumn: false
                    text: modelData.name
                    Accessible.name: text
                    onTriggered: Store.assignFlow(contextMenu.flowID, modelData.folderID)
                }
                onObjectAdded: (index, object) => moveToMenu.insertItem(index + 1, object)
                onObjectRemoved: (index, object) => moveToMenu.removeItem(object)
            }
        }
    }

    Component {
        id: fixedMenuComponent
        FlowCardMenu {}
    }

    Component {
        id: removableMenuComponent

        FlowCardMenu {
            id: removableMenu

            MenuSeparator {
                objectName: "removeSeparator"
            }
            LibraryMenuItem {
                destructive: true
                objectName: "removeFlowItem"
                text: "Remove"
                onTriggered: Store.uninstallWorkflow(removableMenu.flowID)
            }
        }
    }
}
