import QtQuick
import QtQuick.Layouts
import Vantrel

// Read-only label and value pairs, one row each, with a divider between rows. `rows` is a list of
// [label, value] pairs, keyed by position. Values can be selected and copied.
ColumnLayout {
    id: form

    property var rows: []
    readonly property int count: rows ? rows.length : 0

    spacing: 0

    Repeater {
        model: form.count

        ColumnLayout {
            id: entry
            required property int index
            readonly property var pair: form.rows[index] || []

            objectName: "formRow" + index
            Layout.fillWidth: true
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 14
                Layout.bottomMargin: 14
                spacing: 8

                FormRowLabel {
                    title: entry.pair[0] !== undefined ? String(entry.pair[0]) : ""
                    caption: ComponentRules.formRowCaption
                }
                SelectableText {
                    objectName: "formValue"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    plainText: entry.pair[1] !== undefined ? String(entry.pair[1]) : ""
                    activeFocusOnTab: false
                    font: Quarix.font(Quarix.inter, Font.Normal, 13)
                    color: Quarix.textPrimary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: text === ""
                }
            }
            Rectangle {
                objectName: "formDivider"
                visible: entry.index < form.count - 1
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: Quarix.withOpacity(Quarix.border, 0.6)
            }
        }
    }
}
