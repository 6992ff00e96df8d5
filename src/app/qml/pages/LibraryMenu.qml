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
