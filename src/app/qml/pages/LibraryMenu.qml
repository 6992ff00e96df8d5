import QtQuick
import QtQuick.Controls.Basic
import Vantrel

// A menu of the library. A menu opens in a layer of the window and takes the window's font, not
// that of the control that opens it, so it names the application's face itself; its items take it
// from the menu.
Menu {
    font: Quarix.font(Quarix.inter, Font.Normal, 13)
}
