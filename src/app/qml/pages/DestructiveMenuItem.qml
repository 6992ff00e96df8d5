import QtQuick
import QtQuick.Controls.Basic
import Vantrel

// A menu item that deletes or removes something: its text is in the danger colour.
MenuItem {
    id: item

    Accessible.name: text

    contentItem: Text {
        leftPadding: item.indicator && item.indicator.visible ? item.indicator.width + item.spacing : 0
        text: item.text
        font: item.font
        color: item.enabled ? Quarix.danger : Quarix.withOpacity(Quarix.danger, 0.5)
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        Accessible.ignored: true
    }
}
