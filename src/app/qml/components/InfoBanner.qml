import QtQuick
import QtQuick.Layouts
import Vantrel

// A toned notice: a tone word above a note, beside a bar of the tone's colour. `accent` is a tone
// name ("red", "green", "orange", "indigo") or a colour of its own, which reads as "info".
Item {
    id: root

    property string note: ""
    property var accent: "indigo"

    readonly property var tone: LiveStepRules.infoBannerTone(accent)
    readonly property string toneWord: tone.word
    readonly property color toneColor: tone.colorToken !== "" ? Quarix[tone.colorToken] : accent

    implicitWidth: content.implicitWidth + 32
    implicitHeight: content.implicitHeight + 24

    Rectangle {
        objectName: "infoBannerBackground"
        anchors.fill: parent
        radius: 8
        color: Quarix.alpha(root.toneColor, 0.08)
        border.width: 1
        border.color: Quarix.alpha(root.toneColor, 0.14)
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 12

        Rectangle {
            objectName: "infoBannerBar"
            Layout.preferredWidth: 3
            Layout.fillHeight: true
            color: root.toneColor
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 2

            Eyebrow {
                objectName: "infoBannerWord"
                Layout.fillWidth: true
                text: root.toneWord
            }
            Text {
                objectName: "infoBannerNote"
                Layout.fillWidth: true
                text: root.note
                wrapMode: Text.Wrap
                color: Quarix.textMuted
                font.family: Quarix.inter
                font.weight: Quarix.faceWeight(Quarix.inter, Font.Normal)
                font.pixelSize: 12
                visible: text !== ""
                Accessible.name: text
            }
        }
    }
}
