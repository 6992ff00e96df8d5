import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Vantrel

// The settings page. Each place that shows it makes its own instance with its own tab, disclosure
// and reset state; every instance edits the one store. Edits go into the store's live settings at
// once; only "Save settings" (and the store actions that save by themselves) write the files.
ScrollView {
    id: page
    objectName: "settingsView"

    // 0 shows the App tab, any other value the Client Profile tab.
    property int selectedTab: 0
    property bool isShowingResetSheet: false
    property bool isLocalLLMAdvancedStatusExpanded: false
    property string resetConfirmationText: ""

    // Writes one field of the live settings, and only a changed value, so an unchanged write
    // publishes nothing. Nothing is saved.
    function setAppSetting(key, value) {
        if (Store.appSettings[key] === value) return
        const settings = Store.appSettings
        settings[key] = value
        Store.appSettings = settings
    }

    function saveSettings() {
        Store.saveAppSettings()
        Store.saveClientProfile()
    }

    clip: true
    contentWidth: availableWidth
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
    // Nothing here scrolls sideways. The style's sideways bar would stay along the foot unseen,
    // taking the clicks meant for what shows under it: none at all.
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
    Accessible.role: Accessible.Pane
    Accessible.name: "Settings"

    background: Rectangle {
        color: Quarix.bg
    }

    FocusFollower {
        flickable: page.contentItem
    }

    Item {
        implicitWidth: column.implicitWidth + 64
        implicitHeight: column.implicitHeight + 64
        width: page.availableWidth

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 32
            spacing: 24

            HeaderBlock {
                objectName: "settingsHeader"
                Layout.fillWidth: true
                title: "Settings"
                subtitle: "App and current workspace preferences"
            }

            TabBar {
                id: tabs
                objectName: "settingsTabBar"
                Layout.fillWidth: true
                Layout.maximumWidth: 280
                Layout.alignment: Qt.AlignLeft
                currentIndex: page.selectedTab === 0 ? 0 : 1
                Accessible.name: "Settings Panel"
                background: Rectangle {
                    radius: 7
                    color: Quarix.border
                }
                onCurrentIndexChanged: if (page.selectedTab !== currentIndex) page.selectedTab = currentIndex

                // Left and Right open the tab beside the focused one, which takes the focus for the
                // keys' reason, as a tab that Tab reaches does.
                function openBeside(tab, step) {
                    const next = tab.index + step
                    if (next < 0 || next >= count) return
                    page.selectedTab = next
                    KeyboardFocus.give(itemAt(next))
                }

                Repeater {
                    model: ["App", "Client Profile"]

                    TabButton {
                        id: tabButton
                        required property string modelData
                        required property int index
                        objectName: index === 0 ? "appTabButton" : "clientProfileTabButton"
                        text: modelData
                        focusPolicy: Qt.StrongFocus
                        font: Quarix.font(Quarix.inter, Font.Medium, 12)
                        Accessible.name: text
                        // Enter opens the tab as Space does.
                        Keys.onReturnPressed: { tabButton.checked = true; tabButton.clicked() }
                        Keys.onEnterPressed: { tabButton.checked = true; tabButton.clicked() }
                        Keys.onLeftPressed: tabs.openBeside(tabButton, -1)
                        Keys.onRightPressed: tabs.openBeside(tabButton, 1)
                        contentItem: Text {
                            text: tabButton.text
                            font: tabButton.font
                            color: tabButton.checked ? Quarix.textPrimary : Quarix.textMuted
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                            Accessible.ignored: true
                        }
                        background: Item {
                            implicitHeight: 28
                            Rectangle {
                                anchors.fill: parent
                                anchors.margins: 2
                                radius: 5
                                color: tabButton.checked ? Quarix.bgRaised : "transparent"
                            }
                            FocusRing {
                                shown: tabButton.activeFocus
                                controlRadius: 7
                            }
                        }
                    }
                }
            }

            // ---- App tab.

            SectionCard {
                objectName: "generalSection"
                Layout.fillWidth: true
                visible: page.selectedTab === 0
                title: "General"
                subtitle: "Basic app behavior"

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0

                    ToggleRow {
                        objectName: "launchAtLoginRow"
                        Layout.fillWidth: true
                        title: "Launch at login"
                        isOn: Store.appSettings.launchAtLogin
                        onToggled: isOn => page.setAppSetting("launchAtLogin", isOn)
                    }
                    RowDivider {}
                    ToggleRow {
                        objectName: "showMenuBarRow"
                        Layout.fillWidth: true
                        title: "Show menu bar icon"
                        isOn: Store.appSettings.showMenuBar
                        onToggled: isOn => page.setAppSetting("showMenuBar", isOn)
                    }
                    RowDivider {}
                    ToggleRow {
                        objectName: "openWindowOnLaunchRow"
                        Layout.fillWidth: true
                        title: "Open window on launch"
                        isOn: Store.appSettings.openWindowOnLaunch
                        onToggled: isOn => page.setAppSetting("openWindowOnLaunch", isOn)
                    }
                }
            }

            SectionCard {
                objectName: "llmProvidersSection"
                Layout.fillWidth: true
                visible: page.selectedTab === 0
                title: "LLM Providers"
                subtitle: "Global API keys"

                ColumnLayout {
                    objectName: "llmProvidersSlot"
                    Layout.fillWidth: true
                    spacing: 12

                    AnthropicSettingsSection {
                        objectName: "anthropicSettingsSection"
                        Layout.fillWidth: true
                        apiKey: Store.appSettings.anthropicAPIKey
                        onApiKeyEdited: value => page.setAppSetting("anthropicAPIKey", value)
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: 1
                        color: Quarix.border
                    }
                    OllamaSettingsSection {
                        objectName: "ollamaSettingsSection"
                        Layout.fillWidth: true
                        url: Store.appSettings.ollamaURL
                        onUrlEdited: value => page.setAppSetting("ollamaURL", value)
                    }
                }
            }

            SectionCard {
                objectName: "localLLMSection"
                Layout.fillWidth: true
                visible: page.selectedTab === 0
                title: "Local LLM"
                subtitle: SettingsPageSupport.localLLMSectionSubtitle()

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 14

                    LocalLLMSetupCard {
                        objectName: "localLLMSetupCard"
                        Layout.fillWidth: true
                        state: Store.localLLMState
                        modelOptions: SettingsPageSupport.modelOptions
                        selectedModel: Store.appSettings.localLLMModel
                        route: SettingsPageSupport.localLLMRoute(Store.appSettings.localLLMModel)
                        autoStartOnLaunch: Store.appSettings.startOllamaOnLaunch
                        onAutoStartToggled: isOn => page.setAppSetting("startOllamaOnLaunch", isOn)
                        onSelectModel: model => Store.updateLocalLLMModel(model)
                        onSetup: Store.setupLocalLLMForWorkflow()
                        onStop: Store.stopOllama()
                        onRefresh: Store.refreshLocalLLMState()
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 8

                        AbstractButton {
                            id: disclosure
                            objectName: "advancedStatusDisclosure"
                            Layout.fillWidth: true
                            focusPolicy: Qt.StrongFocus
                            text: "Advanced status"
                            checkable: true
                            checked: page.isLocalLLMAdvancedStatusExpanded
                            Accessible.role: Accessible.Button
                            Accessible.name: text
                            Accessible.checkable: true
                            Accessible.checked: checked
                            Keys.onReturnPressed: toggle()
                            Keys.onEnterPressed: toggle()
                            onCheckedChanged: page.isLocalLLMAdvancedStatusExpanded = checked

                            contentItem: RowLayout {
                                spacing: 6
                                Text {
                                    text: Quarix.glyph(disclosure.checked ? "chevron.down" : "chevron.right")
                                    font.family: Quarix.icons
                                    font.pixelSize: 13
                                    color: Quarix.textMuted
                                    Accessible.ignored: true
                                }
                                Text {
                                    text: disclosure.text
                                    font: Quarix.font(Quarix.inter, Font.Medium, 12)
                                    color: Quarix.textMuted
                                    Accessible.ignored: true
                                }
                                Item {
                                    Layout.fillWidth: true
                                }
                            }
                            background: Item {
                                implicitHeight: 20
                                FocusRing {
                                    shown: disclosure.activeFocus
                                    controlRadius: 4
                                }
                            }
                        }

                        CodeOutputView {
                            objectName: "advancedStatusOutput"
                            Layout.fillWidth: true
                            visible: page.isLocalLLMAdvancedStatusExpanded
                            accessibleName: "Advanced status"
                            text: SettingsPageSupport.localLLMAdvancedStatusText(Store.localLLMState.lastActionLog)
                        }
                    }
                }
            }

            SectionCard {
                objectName: "runtimesSection"
                Layout.fillWidth: true
                visible: page.selectedTab === 0
                title: "Managed Script Runtimes"
                subtitle: "Install Vantrel-managed Python / Node runtimes. Each workflow's dependencies are installed before run from its own requirements.txt or package.json."

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 18

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 18

                        ManagedRuntimeCard {
                            objectName: "pythonRuntimeCard"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            Layout.alignment: Qt.AlignTop
                            title: "Python"
                            detail: "CPython managed by Vantrel"
                            version: Store.scriptDependencyState.pythonRuntimeVersion
                            runtimeInstalled: Store.scriptDependencyState.pythonRuntimeInstalled
                            installingRuntime: Store.scriptDependencyState.isInstallingPythonRuntime
                            onRuntimeAction: Store.installPythonRuntime()
                        }
                        ManagedRuntimeCard {
                            objectName: "nodeRuntimeCard"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            Layout.alignment: Qt.AlignTop
                            title: "Node"
                            detail: "Node.js managed by Vantrel"
                            version: Store.scriptDependencyState.nodeRuntimeVersion
                            runtimeInstalled: Store.scriptDependencyState.nodeRuntimeInstalled
                            installingRuntime: Store.scriptDependencyState.isInstallingNodeRuntime
                            onRuntimeAction: Store.installNodeRuntime()
                        }
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 10

                        Text {
                            text: "Install Log"
                            font: Quarix.font(Quarix.interTight, Font.DemiBold, 14)
                            color: Quarix.textPrimary
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        CodeOutputView {
                            objectName: "installLogOutput"
                            Layout.fillWidth: true
                            accessibleName: "Install Log"
                            text: Store.scriptDependencyState.lastActionLog
                        }
                    }
                }
            }

            // ---- Client Profile tab.

            ClientProfileTab {
                objectName: "clientProfileTabSlot"
                Layout.fillWidth: true
                visible: page.selectedTab !== 0
            }

            // ---- Under both tabs.

            RowLayout {
                objectName: "saveRow"
                Layout.fillWidth: true

                Item {
                    Layout.fillWidth: true
                }
                QuarixButton {
                    objectName: "saveSettingsButton"
                    variant: "primary"
                    size: "md"
                    text: "Save settings"
                    onClicked: page.saveSettings()
                }
            }

            SectionCard {
                objectName: "localDataSection"
                Layout.fillWidth: true
                title: "Local Data"
                subtitle: "Delete local settings, SQLite data, workflow caches, managed runtimes, and the local LLM app / models Vantrel downloaded. This cannot be undone."

                // A column, not a column layout: the caption's height follows the width it wraps
                // at, and a positioner always sums the heights its rows have now.
                Column {
                    objectName: "localDataSlot"
                    Layout.fillWidth: true
                    spacing: 12

                    Text {
                        objectName: "localDataCaption"
                        width: parent.width
                        text: SettingsPageSupport.localDataCaption()
                        textFormat: Text.MarkdownText
                        wrapMode: Text.Wrap
                        font: Quarix.font(Quarix.inter, Font.Normal, 11)
                        color: Quarix.textMuted
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    RowLayout {
                        width: parent.width

                        QuarixButton {
                            objectName: "deleteLocalDataButton"
                            variant: "danger"
                            size: "md"
                            text: Store.isResettingLocalData ? "Deleting\u2026" : "Delete local data"
                            enabled: !Store.isResettingLocalData
                            Accessible.name: text
                            onClicked: {
                                page.resetConfirmationText = ""
                                page.isShowingResetSheet = true
                            }
                        }
                        Item {
                            Layout.fillWidth: true
                        }
                    }
                }
            }
        }

        // Asks for the word before anything is deleted. However it closes, the typed word is dropped.
        Popup {
            id: resetSheet
            objectName: "resetSheet"
            parent: T.Overlay.overlay
            anchors.centerIn: parent
            width: 520
            modal: true
            focus: true
            padding: 24
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

            onOpened: confirmationField.forceActiveFocus(Qt.PopupFocusReason)
            onClosed: {
                page.resetConfirmationText = ""
                page.isShowingResetSheet = false
            }

            T.Overlay.modal: Rectangle {
                color: Quarix.alpha(Quarix.ink, 0.28)
            }

            background: Rectangle {
                color: Quarix.bg
                radius: 12
                border.width: 1
                border.color: Quarix.border
            }

            contentItem: ColumnLayout {
                spacing: 18

                Text {
                    objectName: "resetSheetTitle"
                    Layout.fillWidth: true
                    text: "Delete local data"
                    wrapMode: Text.Wrap
                    font: Quarix.font(Quarix.interTight, Font.DemiBold, 22)
                    color: Quarix.textPrimary
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    objectName: "resetSheetMessage"
                    Layout.fillWidth: true
                    text: "This wipes Vantrel's local config, SQLite audit data, workflow caches, managed runtimes, and the Ollama server / models Vantrel downloaded on this computer, and removes the refresh token tied to the current Google OAuth client."
                    wrapMode: Text.Wrap
                    font: Quarix.font(Quarix.inter, Font.Normal, 13)
                    color: Quarix.textMuted
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8

                    Text {
                        objectName: "resetSheetPrompt"
                        text: "Type `DELETE` to confirm"
                        textFormat: Text.MarkdownText
                        font: Quarix.font(Quarix.inter, Font.DemiBold, 13)
                        color: Quarix.textPrimary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: "Type DELETE to confirm"
                    }
                    QuarixTextField {
                        id: confirmationField
                        objectName: "resetConfirmationField"
                        Layout.fillWidth: true
                        font: Quarix.font(Quarix.mono, Font.Normal, 13)
                                            placeholderText: "DELETE"
                        Accessible.name: "Type DELETE to confirm"
                        onTextChanged: page.resetConfirmationText = text

                        Text {
                            objectName: "resetConfirmationPlaceholder"
                            x: confirmationField.leftPadding
                            y: confirmationField.topPadding
                            height: confirmationField.availableHeight
                            verticalAlignment: Text.AlignVCenter
                            visible: confirmationField.text.length === 0
                            text: confirmationField.placeholderText
                            font: confirmationField.font
                            color: Quarix.textFaint
                            Accessible.ignored: true
                        }
                    }
                }
                RowLayout {
                    Layout.fillWidth: true

                    Item {
                        Layout.fillWidth: true
                    }
                    QuarixButton {
                        objectName: "cancelResetButton"
                        variant: "ghost"
                        size: "md"
                        text: "Cancel"
                        Accessible.name: text
                        onClicked: page.isShowingResetSheet = false
                    }
                    QuarixButton {
                        objectName: "confirmResetButton"
                        variant: "danger"
                        size: "md"
                        text: Store.isResettingLocalData ? "Deleting\u2026" : "Confirm delete"
                        // Exactly the word: no trimming, no case folding.
                        enabled: page.resetConfirmationText === "DELETE" && !Store.isResettingLocalData
                        Accessible.name: text
                        onClicked: {
                            page.isShowingResetSheet = false
                            Store.resetLocalData()
                        }
                    }
                }
            }
        }
    }

    onIsShowingResetSheetChanged: {
        if (isShowingResetSheet) resetSheet.open()
        else resetSheet.close()
    }

    // The field follows the typed word both ways, so clearing the word clears the field.
    onResetConfirmationTextChanged: {
        if (confirmationField.text !== resetConfirmationText) confirmationField.text = resetConfirmationText
    }
}
