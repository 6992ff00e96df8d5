import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vantrel

// One choice of a model picker: a check glyph, the name over its second line, and "In use" on the
// row whose value is the current selection. An unavailable row is dimmed and cannot be pressed.
AbstractButton {
    id: row

    property string displayName
    property string subtitle
    property string value
    property bool isAvailable: true
    property bool inUse: false

    enabled: isAvailable
    opacity: isAvailable ? 1 : 0.45
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    padding: 0
    topPadding: 4
    bottomPadding: 4
    Accessible.role: Accessible.RadioButton
    Accessible.name: displayName
    Accessible.checkable: true
    Accessible.checked: inUse
    // Enter picks the row as Space does.
    Keys.onReturnPressed: row.clicked()
    Keys.onEnterPressed: row.clicked()

    background: FocusRing {
        shown: row.activeFocus
        controlRadius: 6
    }

    contentItem: RowLayout {
        spacing: 10

        Text {
            objectName: "rowCheck"
            text: Quarix.glyph(row.inUse ? "checkmark.circle.fill" : "circle")
            font.family: Quarix.icons
            font.pixelSize: 14
            color: row.inUse ? Quarix.success : Quarix.textFaint
            Accessible.ignored: true
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1

            Text {
                objectName: "rowName"
                Layout.fillWidth: true
                text: row.displayName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: Quarix.font(Quarix.inter, Font.Normal, 13)
                color: row.isAvailable ? Quarix.textPrimary : Quarix.textFaint
                Accessible.ignored: true
            }
            Text {
                objectName: "rowSubtitle"
                Layout.fillWidth: true
                text: row.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: Quarix.font(Quarix.mono, Font.Normal, 10)
                color: Quarix.textMuted
                Accessible.ignored: true
            }
        }
        Text {
            objectName: "inUseLabel"
            visible: row.inUse
            text: "In use"
            font: Quarix.font(Quarix.mono, Font.DemiBold, 10)
            color: Quarix.success
            Accessible.ignored: true
        }
    }
}
