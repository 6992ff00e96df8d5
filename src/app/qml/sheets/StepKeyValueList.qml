import QtQuick
import QtQuick.Layouts
import Vantrel

// Key over value, one pair per item in the order given, a divider between pairs. Values can be
// selected and copied. `items` are {id, key, value}.
ColumnLayout {
    id: list

    property var items: []

    spacing: 0

    Repeater {
        model: list.items

        ColumnLayout {
            id: entry
            required property var modelData
            required property int index

            objectName: "keyValue" + index
            Layout.fillWidth: true
            spacing: 0

            // A column, not a column layout: the value's height follows the width it wraps at,
            // and a positioner always sums the heights its rows have now.
            Column {
                Layout.fillWidth: true
                Layout.topMargin: 10
                Layout.bottomMargin: 10
                spacing: 4

                Text {
                    objectName: "itemKey"
                    width: parent.width
                    text: entry.modelData.key
                    font: Quarix.font(Quarix.mono, Font.DemiBold, 10)
                    color: Quarix.textMuted
                    wrapMode: Text.WrapAnywhere
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                SelectableText {
                    objectName: "itemValue"
                    width: parent.width
                    plainText: entry.modelData.value
                    activeFocusOnTab: false
                    font: Quarix.font(Quarix.inter, Font.Normal, 12)
                    color: Quarix.textPrimary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: entry.modelData.key + ": " + text
                }
            }
            Rectangle {
                objectName: "itemDivider"
                // A divider after every pair but the one whose id is the last item's.
                visible: entry.modelData.id !== list.items[list.items.length - 1].id
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: Quarix.withOpacity(Quarix.border, 0.6)
                Accessible.ignored: true
            }
        }
    }
}
