import QtQuick
import QtQuick.Layouts
import Vantrel

// The local LLM server's address, verified on demand, with the models it reported once connected.
ColumnLayout {
    id: section

    property string url
    signal urlEdited(string url)

    readonly property var presentation: SettingsPageSupport.connectionRow(Store.ollamaConnectionStatus)

    spacing: 14

    ProviderConnectionRow {
        objectName: "ollamaConnectionRow"
        Layout.fillWidth: true
        title: "Ollama Base URL"
        text: section.url
        presentation: section.presentation
        onTextEdited: value => section.urlEdited(value)
        onVerify: Store.checkOllamaConnection()
    }
    ProviderFailureNote {
        objectName: "ollamaFailureNote"
        Layout.fillWidth: true
        visible: section.presentation.failed
        heading: "Couldn't reach Ollama"
        // The advice names the address as it reads now, not as it was when the check began.
        message: section.presentation.message
        advice: SettingsPageSupport.ollamaQuickFixLine(section.url)
    }
    ColumnLayout {
        objectName: "installedModelsBlock"
        Layout.fillWidth: true
        visible: section.presentation.connected && Store.ollamaInstalledModels.length > 0
        spacing: 6

        Text {
            objectName: "installedModelsCaption"
            text: "Installed models \u00b7 " + Store.ollamaInstalledModels.length
            font: Quarix.font(Quarix.mono, Font.DemiBold, 10)
            color: Quarix.textMuted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Flow {
            objectName: "installedModelsFlow"
            Layout.fillWidth: true
            flow: Flow.LeftToRight
            spacing: 6

            Repeater {
                model: Store.ollamaInstalledModels

                Rectangle {
                    required property string modelData
                    objectName: "modelChip"
                    implicitWidth: chipText.implicitWidth + 16
                    implicitHeight: chipText.implicitHeight + 8
                    width: implicitWidth
                    height: implicitHeight
                    radius: height / 2
                    color: Quarix.accentTint
                    Accessible.role: Accessible.StaticText
                    Accessible.name: modelData

                    Text {
                        id: chipText
                        anchors.centerIn: parent
                        text: parent.modelData
                        textFormat: Text.PlainText
                        font: Quarix.font(Quarix.mono, Font.Normal, 10)
                        color: Quarix.signal
                        Accessible.ignored: true
                    }
                }
            }
        }
    }
}
