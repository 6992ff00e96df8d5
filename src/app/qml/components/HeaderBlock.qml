import QtQuick
import QtQuick.Layouts
import Vantrel

// A page's title and subtitle.
ColumnLayout {
    id: header

    property string title
    property string subtitle

    spacing: 4

    Text {
        objectName: "headerTitle"
        Layout.fillWidth: true
        text: header.title
        font.family: Quarix.interTight
        font.weight: Quarix.faceWeight(Quarix.interTight, Font.Bold)
        font.pixelSize: 32
        font.letterSpacing: -0.6
        color: Quarix.textPrimary
        elide: Text.ElideRight
        maximumLineCount: 1
        Accessible.role: Accessible.Heading
        Accessible.name: text
        Accessible.ignored: text === ""
    }
    Text {
        objectName: "headerSubtitle"
        Layout.fillWidth: true
        text: header.subtitle
        font: Quarix.font(Quarix.inter, Font.Normal, 13)
        color: Quarix.textMuted
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }
}
