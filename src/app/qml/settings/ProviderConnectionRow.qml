import QtQuick
import QtQuick.Layouts
import Vantrel

// A provider's field with its connection badge and "Verify connection" button. Only the store
// changes the status; editing the field leaves it alone.
RowLayout {
    id: row

    property string title
    property string text
    property bool secure: false
    // The caption under the title; the field's own for its kind unless set.
    property alias caption: input.caption
    // The texts of the current status (SettingsPageSupport.connectionRow).
    property var presentation: ({})

    signal textEdited(string text)
    signal verify()

    spacing: 12

    SettingInputRow {
        id: input
        objectName: "providerInput"
        Layout.fillWidth: true
        title: row.title
        text: row.text
        secure: row.secure
        onTextEdited: value => row.textEdited(value)
    }
    // The badge and the button keep the room of their widest texts, so that the field keeps its
    // width, and ends where the other providers' fields end, whatever the status.
    Item {
        implicitWidth: Math.max(connectionBadge.implicitWidth, Quarix.statusBadgeWidth(row.presentation.badges || []))
        implicitHeight: connectionBadge.implicitHeight
        Layout.alignment: Qt.AlignVCenter

        StatusBadge {
            id: connectionBadge
            objectName: "connectionBadge"
            anchors.verticalCenter: parent.verticalCenter
            status: row.presentation.badge || ""
        }
    }
    QuarixButton {
        id: verifyButton
        objectName: "verifyConnectionButton"
        Layout.preferredWidth: {
            let widest = 0
            for (const label of row.presentation.buttonLabels || [])
                widest = Math.max(widest, buttonMetrics.advanceWidth(label))
            return Math.max(implicitWidth, Math.ceil(widest) + leftPadding + rightPadding)
        }
        variant: "secondary"
        size: "md"
        text: row.presentation.buttonLabel || ""
        enabled: row.presentation.buttonEnabled === true
        Accessible.name: text
        onClicked: row.verify()
    }

    FontMetrics {
        id: buttonMetrics
        font: verifyButton.font
    }
}
