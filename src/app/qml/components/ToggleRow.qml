import QtQuick
import QtQuick.Layouts
import Vantrel

// An app preference switch: the label column with "App preference", then the switch. It shows
// `isOn` and reports only the user's switching, through toggled.
RowLayout {
    id: row

    property string title
    property bool isOn: false

    signal toggled(bool isOn)

    spacing: 16

    // The label column is 200 wide, wider for a title that needs it while the row has room: the
    // switch beside it moves right rather than the title wrapping beside empty space.
    FormRowLabel {
        Layout.topMargin: 14
        Layout.bottomMargin: 14
        Layout.preferredWidth: Math.max(200, Math.ceil(titleWidth))
        Layout.maximumWidth: Math.max(200, Math.ceil(titleWidth))
        title: row.title
        caption: ComponentRules.toggleRowCaption
    }
    QuarixSwitch {
        objectName: "toggleSwitch"
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 14
        checked: row.isOn
        Accessible.name: row.title
        onToggled: row.toggled(checked)
    }
    Item {
        Layout.fillWidth: true
    }
}
