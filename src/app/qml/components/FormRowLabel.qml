import QtQuick
import QtQuick.Layouts
import Vantrel

// The 200-wide label column of a form row: the label over a muted caption, 4 apart.
ColumnLayout {
    id: labelColumn

    property string title
    property string caption
    // The title's width on one line.
    readonly property real titleWidth: titleText.implicitWidth

    Layout.preferredWidth: 200
    Layout.minimumWidth: 200
    Layout.maximumWidth: 200
    Layout.alignment: Qt.AlignTop | Qt.AlignLeft
    spacing: 4

    Text {
        id: titleText
        objectName: "rowTitle"
        Layout.fillWidth: true
        text: labelColumn.title
        font: Quarix.font(Quarix.interTight, Font.DemiBold, 13)
        color: Quarix.textPrimary
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }
    Text {
        objectName: "rowCaption"
        Layout.fillWidth: true
        text: labelColumn.caption
        font: Quarix.font(Quarix.inter, Font.Normal, 11)
        color: Quarix.textMuted
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }
}
