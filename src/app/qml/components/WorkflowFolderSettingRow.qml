import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vantrel

// One data-path setting of a workflow: its kind, the step's title and the variable that carries
// the path, the path field with a button that asks the caller to pick (choosePath), and the
// setting's status. `setting` has kind ("input", "output", "file"), title, environmentKey and
// status. The field reports only what the user types, through pathEdited, and keeps the typed text
// until it loses the focus.
RowLayout {
    id: row

    property var setting: ({})
    property string path
    readonly property var kind: ComponentRules.folderKind(setting && setting.kind ? setting.kind : "")
    readonly property string status: setting && setting.status ? setting.status : ""

    signal pathEdited(string path)
    signal choosePath()

    spacing: 16

    ColumnLayout {
        Layout.preferredWidth: 200
        Layout.minimumWidth: 200
        Layout.maximumWidth: 200
        Layout.alignment: Qt.AlignTop | Qt.AlignLeft
        spacing: 4

        Row {
            spacing: 6
            Text {
                objectName: "kindSymbol"
                anchors.verticalCenter: parent.verticalCenter
                text: Quarix.glyph(row.kind.symbol)
                font.family: Quarix.icons
                font.pixelSize: 15
                color: Quarix.textPrimary
                Accessible.ignored: true
            }
            Text {
                objectName: "kindTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: row.kind.title
                font: Quarix.font(Quarix.interTight, Font.DemiBold, 13)
                color: Quarix.textPrimary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        Text {
            objectName: "settingTitle"
            Layout.fillWidth: true
            text: row.setting && row.setting.title ? row.setting.title : ""
            font: Quarix.font(Quarix.inter, Font.Normal, 11)
            color: Quarix.textMuted
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text === ""
        }
        Text {
            objectName: "environmentKey"
            Layout.fillWidth: true
            text: row.setting && row.setting.environmentKey ? row.setting.environmentKey : ""
            font: Quarix.font(Quarix.mono, Font.Normal, 9)
            color: Quarix.textMuted
            wrapMode: Text.WrapAnywhere
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text === ""
        }
    }
    RowLayout {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        spacing: 8

        QuarixTextField {
            id: field
            objectName: "pathField"
            Layout.fillWidth: true
            Accessible.name: row.kind.title
            onTextEdited: row.pathEdited(text)
        }
        // The caller's path shows while the field is not being edited. The path a caller publishes
        // back is trimmed and falls back to a default when cleared: shown during typing, it would
        // eat a typed space, move the cursor and refill a field the user just emptied.
        Binding {
            target: field
            property: "text"
            value: row.path
            when: !field.activeFocus
            restoreMode: Binding.RestoreNone
        }
        QuarixButton {
            objectName: "choosePathButton"
            variant: "secondary"
            size: "sm"
            symbol: row.kind.buttonSymbol
            symbolFrame: 32
            Accessible.name: row.kind.accessibleName
            ToolTip.text: row.kind.helpText
            ToolTip.visible: hovered
            ToolTip.delay: 500
            onClicked: row.choosePath()
        }
    }
    // As wide as the widest status, whatever this one says: the field keeps its width when the
    // status changes, and ends where the other rows' fields end.
    Text {
        id: statusText
        objectName: "folderStatus"
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: Math.max(0, (field.height - height) / 2)
        Layout.preferredWidth: {
            let widest = 0
            for (const status of ComponentRules.folderSettingStatuses)
                widest = Math.max(widest, statusMetrics.advanceWidth(status))
            return Math.max(implicitWidth, Math.ceil(widest) + 1 + leftPadding)
        }
        leftPadding: 8
        text: row.status
        font: Quarix.font(Quarix.mono, Font.DemiBold, 10)
        color: ComponentRules.folderSettingStatusWarns(text) ? Quarix.warning : Quarix.success
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }

    FontMetrics {
        id: statusMetrics
        font: statusText.font
    }
}
