import QtQuick
import QtQuick.Controls.Basic
import Vantrel

// An item of the library's menus: an optional symbol before the text, and the danger colour for
// an item that deletes or removes something. The symbol has a column of its own, kept also by the
// items without one, so that every text of a menu starts at one x; a menu none of whose items has
// a symbol sets `symbolColumn` false on them all.
MenuItem {
    id: item

    property string symbol: ""
    property bool destructive: false
    property bool symbolColumn: true

    readonly property color labelColor: destructive ? Quarix.danger : Quarix.textPrimary
    readonly property real symbolWidth: font.pixelSize + 4
    readonly property real symbolSpacing: 8

    // The text ends before a submenu's arrow.
    rightPadding: padding + (subMenu && arrow ? arrow.width + spacing : 0)
    Accessible.name: text

    contentItem: Item {
        implicitWidth: label.x + label.implicitWidth
        implicitHeight: Math.max(label.implicitHeight, glyph.implicitHeight)
        opacity: item.enabled ? 1 : 0.4

        Text {
            id: glyph
            anchors.verticalCenter: parent.verticalCenter
            width: item.symbolWidth
            visible: item.symbolColumn && item.symbol !== ""
            horizontalAlignment: Text.AlignHCenter
            text: visible ? Quarix.glyph(item.symbol) : ""
            font.family: Quarix.icons
            font.pixelSize: item.font.pixelSize + 2
            color: item.labelColor
            Accessible.ignored: true
        }
        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            x: item.symbolColumn ? item.symbolWidth + item.symbolSpacing : 0
            width: parent.width - x
            text: item.text
            font: item.font
            color: item.labelColor
            elide: Text.ElideRight
            Accessible.ignored: true
        }
    }
}
