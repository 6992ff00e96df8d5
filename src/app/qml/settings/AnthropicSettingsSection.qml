import QtQuick
import QtQuick.Layouts
import Vantrel

// The hosted LLM's API key, verified on demand. The key goes into the live settings only.
ColumnLayout {
    id: section

    property string apiKey
    signal apiKeyEdited(string apiKey)

    readonly property var presentation: SettingsPageSupport.connectionRow(Store.anthropicConnectionStatus)

    spacing: 14

    ProviderConnectionRow {
        objectName: "anthropicConnectionRow"
        Layout.fillWidth: true
        title: "Anthropic API Key"
        text: section.apiKey
        secure: true
        caption: ComponentRules.keyringSettingCaption(Store.isSecretStoreReachable)
        presentation: section.presentation
        onTextEdited: value => section.apiKeyEdited(value)
        onVerify: Store.checkAnthropicConnection()
    }
    ProviderFailureNote {
        objectName: "anthropicFailureNote"
        Layout.fillWidth: true
        visible: section.presentation.failed
        heading: "Couldn't verify the Anthropic API Key"
        message: section.presentation.message
    }
}
