import QtQuick
import QtQuick.Layouts
import Vantrel

// A titled card around any content: the card pads by 24 and stacks the title, the subtitle (always
// there, even empty) and the content 12 apart. Content items go into a column that fills the
// card's width; use Layout.fillWidth on them to stretch.
Card {
    id: section

    property string title
    property string subtitle
    default property alias sectionContent: body.data

    radius: 12

    content: Item {
        implicitWidth: column.implicitWidth + 48
        implicitHeight: column.implicitHeight + 48

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 24
            spacing: 12

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4

                Text {
                    objectName: "sectionTitle"
                    Layout.fillWidth: true
                    text: section.title
                    font.family: Quarix.interTight
                    font.weight: Quarix.faceWeight(Quarix.interTight, Font.Bold)
                    font.pixelSize: 14
                    font.letterSpacing: -0.1
                    color: Quarix.textPrimary
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                    Accessible.ignored: text === ""
                }
                Text {
                    objectName: "sectionSubtitle"
                    Layout.fillWidth: true
                    text: section.subtitle
                    font: Quarix.font(Quarix.inter, Font.Normal, 12)
                    color: Quarix.textMuted
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: text === ""
                }
            }

            ColumnLayout {
                id: body
                objectName: "sectionBody"
                Layout.fillWidth: true
                spacing: 12
            }
        }
    }
}
