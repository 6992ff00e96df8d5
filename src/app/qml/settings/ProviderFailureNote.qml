import QtQuick
import QtQuick.Layouts
import Vantrel

// Why the last connection check failed: a warning heading, the message and any advice.
Rectangle {
    id: note

    property string heading
    // The failure's own words, then advice (none when empty); both shown verbatim.
    property string message
    property string advice

    implicitHeight: column.implicitHeight + 24
    radius: 8
    color: Quarix.alpha(Quarix.warning, 0.08)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 6

        RowLayout {
            spacing: 6
            Text {
                text: Quarix.glyph("exclamationmark.triangle.fill")
                font.family: Quarix.icons
                font.pixelSize: 12
                color: Quarix.warning
                Accessible.ignored: true
            }
            Text {
                objectName: "failureNoteHeading"
                text: note.heading
                font: Quarix.font(Quarix.interTight, Font.DemiBold, 12)
                color: Quarix.warning
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        Text {
            objectName: "failureNoteLine0"
            Layout.fillWidth: true
            text: note.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Quarix.font(Quarix.inter, Font.Normal, 11)
            color: Quarix.textMuted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text === ""
        }
        Text {
            objectName: "failureNoteLine1"
            Layout.fillWidth: true
            visible: note.advice !== ""
            text: note.advice
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Quarix.font(Quarix.inter, Font.Normal, 11)
            color: Quarix.textMuted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text === ""
        }
    }
}
