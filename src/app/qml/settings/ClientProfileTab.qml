import QtQuick
import QtQuick.Layouts
import Vantrel

// The client name of the profile and the Google part of the settings. Edits go live at once;
// only "Save settings", signing in and disconnecting write the files.
ColumnLayout {
    id: tab

    // Writes one field of the live settings, and only a changed value. Nothing is saved.
    function setAppSetting(key, value) {
        if (Store.appSettings[key] === value) return
        const settings = Store.appSettings
        settings[key] = value
        Store.appSettings = settings
    }

    // Decided at the press, not when the title was drawn, so a press never starts a second sign-in.
    function pressSignIn() {
        if (Store.isAuthorizingGoogle) Store.cancelGoogleAuthorization()
        else Store.connectGoogleAccount()
    }

    readonly property var settings: Store.appSettings
    // The statuses of the tab's fields. Every row keeps room for the widest, shown or not, so that
    // the tab's fields end at one x.
    readonly property var fieldStatuses: ["Not set", "Empty", "Set"]

    spacing: 24

    SectionCard {
        objectName: "basicInfoSection"
        Layout.fillWidth: true
        title: "Basic info"
        subtitle: "Client Profile"

        SettingInputRow {
            objectName: "clientNameRow"
            formStatuses: tab.fieldStatuses
            Layout.fillWidth: true
            title: "Client Name"
            text: Store.clientProfile.clientName
            // An unchanged name publishes nothing.
            onTextEdited: value => FlowSettingsRules.setProfileText(Store, "clientName", value)
        }
    }

    SectionCard {
        objectName: "googleWorkspaceSection"
        Layout.fillWidth: true
        title: "Google Workspace"
        subtitle: "Sign in once with a Google account so Gmail and Drive workflows share it"

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 14

            SettingInputRow {
                objectName: "googleClientIDRow"
                formStatuses: tab.fieldStatuses
                Layout.fillWidth: true
                title: "OAuth Client ID"
                text: tab.settings.googleClientID
                // The stored value as it is: a client ID of spaces is "Set".
                status: tab.settings.googleClientID === "" ? "Not set" : "Set"
                onTextEdited: value => tab.setAppSetting("googleClientID", value)
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: Quarix.border
            }
            SettingInputRow {
                objectName: "googleClientSecretRow"
                formStatuses: tab.fieldStatuses
                Layout.fillWidth: true
                title: "OAuth Client Secret"
                secure: true
                caption: "Stored in app-settings.json on this computer."
                text: tab.settings.googleClientSecret
                status: tab.settings.googleClientSecret === "" ? "Empty" : "Set"
                onTextEdited: value => tab.setAppSetting("googleClientSecret", value)
            }

            RowLayout {
                objectName: "googleAccountRow"
                Layout.fillWidth: true

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4

                    Text {
                        objectName: "googleAccountTitle"
                        Layout.fillWidth: true
                        text: tab.settings.googleAccountConnected
                              ? "Connected as " + tab.settings.googleConnectedEmail : "Not signed in"
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font: Quarix.font(Quarix.inter, Font.DemiBold, 13)
                        color: Quarix.textPrimary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Text {
                        objectName: "googleAccountDetail"
                        Layout.fillWidth: true
                        text: "After sign-in, Vantrel gets Gmail and Drive readonly scopes; the refresh token is stored in the system keyring."
                        wrapMode: Text.Wrap
                        font: Quarix.font(Quarix.inter, Font.Normal, 12)
                        color: Quarix.textMuted
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
                QuarixButton {
                    objectName: "googleSignInButton"
                    size: "md"
                    variant: Store.isAuthorizingGoogle ? "secondary" : "primary"
                    text: Store.isAuthorizingGoogle ? "Cancel sign-in"
                          : tab.settings.googleAccountConnected ? "Sign in again" : "Sign in with Google"
                    Accessible.name: text
                    onClicked: tab.pressSignIn()
                }
                QuarixButton {
                    objectName: "googleDisconnectButton"
                    visible: tab.settings.googleAccountConnected
                    variant: "secondary"
                    size: "md"
                    text: "Disconnect"
                    Accessible.name: text
                    onClicked: Store.disconnectGoogleAccount()
                }
            }

            FormLikeRows {
                objectName: "grantedScopesRows"
                Layout.fillWidth: true
                visible: tab.settings.googleGrantedScopes.length > 0
                rows: [["Granted scopes", tab.settings.googleGrantedScopes.join("\n")]]
            }

            Text {
                objectName: "googleRedirectFootnote"
                Layout.fillWidth: true
                text: SettingsPageSupport.googleRedirectFootnote()
                textFormat: Text.MarkdownText
                wrapMode: Text.Wrap
                font: Quarix.font(Quarix.inter, Font.Normal, 11)
                color: Quarix.textMuted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "googleClientSecretFootnote"
                Layout.fillWidth: true
                text: "If the Console showed a client secret when you created the Desktop app, paste it above too \u2014 when Google's token endpoint requires it, this app forwards it."
                textFormat: Text.MarkdownText
                wrapMode: Text.Wrap
                font: Quarix.font(Quarix.inter, Font.Normal, 11)
                color: Quarix.systemOrange
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "googleClientIDHint"
                Layout.fillWidth: true
                visible: tab.settings.googleClientID.trim() === ""
                text: "Add the Google OAuth Client ID first, then sign in. Tapping sign-in while empty will show an error."
                textFormat: Text.MarkdownText
                wrapMode: Text.Wrap
                font: Quarix.font(Quarix.inter, Font.Normal, 11)
                color: Quarix.systemOrange
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    SectionCard {
        objectName: "googleQueriesSection"
        Layout.fillWidth: true
        title: "Google Workspace Queries"
        subtitle: "Controls which Gmail and Drive content the Google Workspace digest workflow reads"

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 14

            SettingInputRow {
                objectName: "gmailQueryRow"
                formStatuses: tab.fieldStatuses
                Layout.fillWidth: true
                title: "Gmail Query"
                text: tab.settings.gmailQuery
                onTextEdited: value => tab.setAppSetting("gmailQuery", value)
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: Quarix.border
            }
            SettingInputRow {
                objectName: "driveQueryRow"
                formStatuses: tab.fieldStatuses
                Layout.fillWidth: true
                title: "Drive Query"
                text: tab.settings.driveQuery
                onTextEdited: value => tab.setAppSetting("driveQuery", value)
            }
        }
    }
}
