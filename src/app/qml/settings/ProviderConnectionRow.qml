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
    StatusBadge {
        objectName: "connectionBadge"
        status: row.presentation.badge || ""
    }
    QuarixButton {
        objectName: "verifyConnectionButton"
        variant: "secondary"
        size: "md"
        text: row.presentation.buttonLabel || ""
        enabled: row.presentation.buttonEnabled === true
        Accessible.name: text
        onClicked: row.verify()
    }
}
