import QtQuick
import QtQuick.Controls.Basic
import Vantrel

// An item of the library's menus: an optional symbol before the text, and the danger colour for
// an item that deletes or removes something.
MenuItem {
    id: item

    property string symbol: ""
    property bool destructive: false

    readonly property color labelColor: destructive ? Quarix.danger : Quarix.textPrimary

    Accessible.name: text

    contentItem: Row {
        spacing: 8
        opacity: item.enabled ? 1 : 0.4

        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: item.symbol !== ""
            text: visible ? Quarix.glyph(item.symbol) : ""
            font.family: Quarix.icons
            font.pixelSize: item.font.pixelSize + 2
            color: item.labelColor
            Accessible.ignored: true
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: item.text
            font: item.font
            color: item.labelColor
            elide: Text.ElideRight
            Accessible.ignored: true
        }
    }
}
