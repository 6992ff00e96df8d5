import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantrel

// The store's error line as a banner: a warning sign, the text (at most three lines) and a close
// button that always sits at the trailing edge, however short the text.
Item {
    id: banner

    property string message
    readonly property bool closeButtonFocused: closeButton.activeFocus
    signal dismiss()

    implicitWidth: 760
    implicitHeight: row.implicitHeight + 16

    // The shadow is drawn from the background's shape beside it, never as an effect on the content.
    QuarixShadow {
        anchors.fill: background
        cornerRadius: background.radius
        horizontalOffset: 0
        verticalOffset: 8
        radius: 18
        color: Qt.rgba(0, 0, 0, 0.08)
    }

    Rectangle {
        id: background
        anchors.fill: parent
        radius: 8
        color: Quarix.bgRaised
        border.width: 1
        border.color: Quarix.alpha(Quarix.danger, 0.28)
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 8

        Text {
            objectName: "errorBannerIcon"
            text: Quarix.glyph("exclamationmark.triangle.fill")
            font.family: Quarix.icons
            font.pixelSize: 16
            color: Quarix.danger
            Layout.alignment: Qt.AlignVCenter
            Accessible.ignored: true
        }

        Text {
            id: messageText
            objectName: "errorBannerMessage"
            text: banner.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            font: Quarix.font(Quarix.inter, Font.Medium, 13)
            color: Quarix.textPrimary
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }

        Item {
            Layout.preferredWidth: 8
            Layout.minimumWidth: 8
        }

        AbstractButton {
            id: closeButton
            objectName: "dismissErrorButton"
            focusPolicy: Qt.StrongFocus
            implicitWidth: 24
            implicitHeight: 24
            Layout.alignment: Qt.AlignVCenter
            Accessible.role: Accessible.Button
            Accessible.name: "Dismiss error"
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: banner.dismiss()

            contentItem: Text {
                text: Quarix.glyph("xmark")
                font.family: Quarix.icons
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: Quarix.textMuted
                opacity: closeButton.pressed ? 0.78 : 1
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Item {
                FocusRing {
                    shown: closeButton.activeFocus
                    controlRadius: 6
                }
            }
        }
    }
}
