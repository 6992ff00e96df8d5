import QtQuick
import QtQuick.Layouts
import Vantrel

// An editable setting: the label column, a text field (masked when `secure`) and, when `status` is
// a text, a short status after the field in warning or success colour. The field shows `text` and
// reports only what the user types, through textEdited: a value the caller publishes back neither
// echoes nor moves the cursor.
RowLayout {
    id: row

    property string title
    property string text
    property bool secure: false
    // A text, or null/undefined for no status.
    property var status: null
    // The width kept for the status whatever its text, for a status that changes while the user
    // types: the field then keeps its width. 0 sizes the status to its text, at most 260 wide.
    property real statusWidth: 0
    // The statuses the rows of the row's form show: the row keeps room for the widest of them,
    // whether it shows one or none, so that the fields of the form end at one x.
    property var formStatuses: []
    readonly property real keptStatusWidth: {
        let widest = 0
        for (const status of formStatuses) widest = Math.max(widest, statusMetrics.advanceWidth(status))
        return Math.max(statusWidth, widest > 0 ? Math.ceil(widest) + 1 + statusText.leftPadding : 0)
    }
    // The caption under the label; a row whose secret is not in the keyring passes its own.
    property string caption: secure ? ComponentRules.secureSettingCaption : ComponentRules.plainSettingCaption

    readonly property bool hasStatus: typeof status === "string"

    signal textEdited(string text)

    spacing: 16

    FormRowLabel {
        title: row.title
        caption: row.caption
    }
    QuarixTextField {
        id: field
        objectName: "settingField"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        text: row.text
        echoMode: row.secure ? TextInput.Password : TextInput.Normal
        Accessible.name: row.title
        onTextEdited: row.textEdited(text)
    }
    // At least as tall as the field, its lines centred on the field's middle; a status that wraps
    // past that grows the row downward. Its size hints never read its own laid-out size: a wrapped
    // text changes height with the width the row gives it, and a hint fed by that height would
    // have the row lay itself out again on every change.
    Text {
        id: statusText
        objectName: "settingStatus"
        visible: row.hasStatus || row.keptStatusWidth > 0
        Layout.minimumWidth: row.keptStatusWidth > 0 ? row.keptStatusWidth : 0
        Layout.preferredWidth: row.keptStatusWidth > 0 ? row.keptStatusWidth : -1
        Layout.maximumWidth: row.keptStatusWidth > 0 ? row.keptStatusWidth : 260
        Layout.minimumHeight: field.implicitHeight
        Layout.alignment: Qt.AlignTop
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
        leftPadding: 8
        text: row.hasStatus ? row.status : ""
        font: Quarix.font(Quarix.mono, Font.DemiBold, 10)
        color: ComponentRules.settingStatusWarns(text) ? Quarix.warning : Quarix.success
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }

    FontMetrics {
        id: statusMetrics
        font: statusText.font
    }
}
