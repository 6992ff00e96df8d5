import QtQuick
import QtQuick.Layouts
import Vantrel

// One provider of a model picker: its name, the state of its last connection check with a button
// to check again, its card of rows and, when the state calls for one, a hint.
ColumnLayout {
    id: section

    property string title
    // FlowSettingsRules.providerSection for the provider.
    property var presentation: ({})
    default property alias rows: card.rows

    signal verify()

    spacing: 6

    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        Text {
            objectName: "providerTitle"
            text: section.title
            font.family: Quarix.mono
            font.weight: Quarix.faceWeight(Quarix.mono, Font.DemiBold)
            font.pixelSize: 10
            font.capitalization: Font.AllUppercase
            color: Quarix.textMuted
            Accessible.role: Accessible.StaticText
            Accessible.name: section.title
        }
        StatusBadge {
            objectName: "providerBadge"
            status: section.presentation.label || ""
        }
        Item {
            Layout.fillWidth: true
        }
        QuarixButton {
            objectName: "verifyButton"
            variant: "secondary"
            size: "sm"
            text: section.presentation.buttonLabel || ""
            enabled: section.presentation.checking !== true
            Accessible.name: section.title + " " + text
            onClicked: section.verify()
        }
    }
    ModelPickerCard {
        id: card
        objectName: "providerCard"
        raised: section.presentation.available === true
    }
    Text {
        objectName: "providerHint"
        visible: typeof section.presentation.hint === "string"
        Layout.fillWidth: true
        text: visible ? section.presentation.hint : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Quarix.font(Quarix.inter, Font.Normal, 11)
        color: Quarix.textMuted
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: !visible
    }
}
