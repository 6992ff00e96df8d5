import QtQuick
import QtQuick.Layouts
import Vantrel

// The receipts workflow's own settings, which live in the client profile and the application
// settings: its folder template, Gmail account and query, month, models and budget, then its Gmail
// sign-in and fallback token. Edits change the store's live values; only the Save buttons write.
ColumnLayout {
    id: cards

    property var flow: ({})

    readonly property var profile: Store.clientProfile
    readonly property var settings: Store.appSettings
    // The statuses of the monthly settings' fields. Every row of the card keeps room for the
    // widest, shown or not, so that the card's fields end at one x.
    readonly property var monthlyStatuses: ["Blank = current month", "USD"]

    // Writes one text of the live settings, and only a changed one.
    function setAppSetting(key, value) {
        if (Store.appSettings[key] === value) return
        const edited = Store.appSettings
        edited[key] = value
        Store.appSettings = edited
    }

    spacing: 20

    SectionCard {
        objectName: "monthlyReceiptsCard"
        Layout.fillWidth: true
        title: "Monthly receipts settings"
        subtitle: "Applies only to receipts-to-folder-v1"

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 14

            SettingInputRow {
                objectName: "folderTemplateRow"
                formStatuses: cards.monthlyStatuses
                Layout.fillWidth: true
                title: "Folder Template"
                text: cards.profile.folderNameTemplate
                onTextEdited: value => FlowSettingsRules.setProfileText(Store, "folderNameTemplate", value)
            }
            RowDivider {}
            SettingInputRow {
                objectName: "gmailAccountRow"
                formStatuses: cards.monthlyStatuses
                Layout.fillWidth: true
                title: "Gmail Account"
                text: cards.profile.gmailAccount
                onTextEdited: value => FlowSettingsRules.setProfileText(Store, "gmailAccount", value)
            }
            RowDivider {}
            SettingInputRow {
                objectName: "gmailQueryRow"
                formStatuses: cards.monthlyStatuses
                Layout.fillWidth: true
                title: "Gmail Query"
                text: cards.profile.gmailSearchQuery
                onTextEdited: value => FlowSettingsRules.setProfileText(Store, "gmailSearchQuery", value)
            }
            RowDivider {}
            SettingInputRow {
                objectName: "targetMonthRow"
                formStatuses: cards.monthlyStatuses
                Layout.fillWidth: true
                title: "Target Year-Month"
                text: cards.profile.targetYearMonth
                status: "Blank = current month"
                onTextEdited: value => FlowSettingsRules.setProfileText(Store, "targetYearMonth", value)
            }
            RowDivider {}
            WorkflowLLMSettings {
                objectName: "receiptsLLMSettings"
                Layout.fillWidth: true
                flow: cards.flow
            }
            RowDivider {}
            SettingInputRow {
                objectName: "monthlyBudgetRow"
                formStatuses: cards.monthlyStatuses
                Layout.fillWidth: true
                title: "Monthly LLM Budget"
                // Text both ways: a QML number would round budgets above 2^53. Text that is no
                // budget changes nothing and stays in the field.
                text: cards.profile.monthlyLLMBudgetText
                status: "USD"
                onTextEdited: value => FlowSettingsRules.setProfileText(Store, "monthlyLLMBudget", value)
            }
            RowLayout {
                Layout.fillWidth: true

                Item {
                    Layout.fillWidth: true
                }
                QuarixButton {
                    objectName: "saveWorkflowSettingsButton"
                    text: "Save workflow settings"
                    variant: "primary"
                    size: "md"
                    Accessible.name: text
                    onClicked: Store.saveClientProfile()
                }
            }
        }
    }

    SectionCard {
        objectName: "gmailSourceCard"
        Layout.fillWidth: true
        title: "Gmail Source"
        subtitle: "Gmail read mode for this workflow"

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 14

            FormLikeRows {
                objectName: "gmailSourceRows"
                Layout.fillWidth: true
                rows: [
                    ["Google status", FlowSettingsRules.googleStatusText(cards.settings.googleAccountConnected,
                                                                         cards.settings.googleConnectedEmail)],
                    ["Gmail API", cards.settings.gmailAuthorized ? "Available" : "Not authorized"]
                ]
            }
            RowDivider {}
            SettingInputRow {
                objectName: "fallbackTokenRow"
                Layout.fillWidth: true
                title: "Fallback Access Token"
                secure: true
                caption: ComponentRules.keyringSettingCaption(Store.isSecretStoreReachable)
                text: cards.settings.gmailAccessToken
                status: FlowSettingsRules.tokenStatus(cards.settings.gmailAccessToken)
                onTextEdited: value => cards.setAppSetting("gmailAccessToken", value)
            }
            Text {
                objectName: "fallbackTokenNote"
                Layout.fillWidth: true
                text: "The receipts workflow prefers the Google OAuth refresh token in the system keyring; this field is only a fallback."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Quarix.font(Quarix.inter, Font.Normal, 11)
                color: Quarix.textMuted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            RowLayout {
                Layout.fillWidth: true

                Item {
                    Layout.fillWidth: true
                }
                QuarixButton {
                    objectName: "saveGmailSettingsButton"
                    text: "Save Gmail settings"
                    variant: "primary"
                    size: "md"
                    Accessible.name: text
                    onClicked: Store.saveAppSettings()
                }
            }
        }
    }
}
