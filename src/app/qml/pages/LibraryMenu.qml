import QtQuick
import QtQuick.Controls.Basic
import Vantrel

// A menu of the library. A menu opens in a layer of the window and takes the window's font, not
// that of the control that opens it, so it names the application's face itself; its items take it
// from the menu.
//
// Opened by keys (the Menu key on a card, Space or Enter on a folder's button, Right on a submenu's
// item), a menu highlights its first item that can be chosen, as Down would, so that Enter acts on
// it at once; opened by a click, it leaves the highlight to the pointer.
Menu {
    font: Quarix.font(Quarix.inter, Font.Normal, 13)

    onOpened: if (KeyboardFocus.inUse && currentIndex < 0) highlightFirstChoice()

    // A menu opens an item's submenu once the pointer has rested on the item for a moment, and
    // keeps that delay running when a click opens the submenu sooner: Escape pressed within it
    // closed the submenu only for the delay to open it again. A submenu that closes while its item
    // stays highlighted ends the delay of its menu: the menu stops it when its highlight moves, so
    // the highlight moves off the item and back.
    onClosed: {
        const opener = parent
        const menu = opener && opener.subMenu === this ? opener.menu : null
        if (!menu || !menu.visible || menu.currentIndex < 0 || menu.itemAt(menu.currentIndex) !== opener) return
        const index = menu.currentIndex
        menu.currentIndex = -1
        menu.currentIndex = index
    }

    function highlightFirstChoice() {
        for (let i = 0; i < count; ++i) {
            const entry = itemAt(i)
            // Separators have no highlight of their own.
            if (entry && entry.enabled && entry.highlighted !== undefined) {
                currentIndex = i
                return
            }
        }
    }
}
