import QtQuick
import QtQuick.Layouts
import Vantrel

// One titled part of a step's sheet: its key/value items, or a line saying there are none.
SectionCard {
    id: section

    property var items: []

    subtitle: FlowSettingsRules.itemCountText(items.length)

    Text {
        objectName: "emptySectionText"
        visible: section.items.length === 0
        Layout.fillWidth: true
        text: FlowSettingsRules.emptySectionText(section.title)
        font: Quarix.font(Quarix.inter, Font.Normal, 12)
        color: Quarix.textMuted
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: !visible
    }
    StepKeyValueList {
        objectName: "sectionItems"
        visible: section.items.length > 0
        Layout.fillWidth: true
        items: section.items
    }
}
