import QtQuick
import QtQuick.Layouts
import Vantrel

// Chooses the model of one route: the workflow's default (for a step), a hosted model or a model
// of the local server. It holds no state: `selection` comes from the caller, and a pressed row
// that can be used and is not already in use hands its value to `picked` for the caller to store.
// Hosted rows can be pressed only while the hosted provider is connected.
ColumnLayout {
    id: picker

    property string title
    property string subtitle
    // A text, or null/undefined when there is none.
    property var defaultProvider: undefined
    property bool allowsDefaultSelection: false
    property string selection
    property var anthropicOptions: FlowSettingsRules.hostedOptions()

    readonly property var installedModels: Store.ollamaInstalledModels
    readonly property var hosted: FlowSettingsRules.providerSection("hosted", Store.anthropicConnectionStatus, 0)
    readonly property var local: FlowSettingsRules.providerSection("local", Store.ollamaConnectionStatus,
                                                                   installedModels.length)

    signal picked(string value)

    function press(value, isAvailable) {
        if (!isAvailable || value === selection) return
        picked(value)
    }

    // The picker's rows and buttons are one list: Up and Down walk them in their Tab order, past
    // the rows that cannot be picked, and at either end leave the key to the page around the
    // picker, which scrolls.
    function holds(item) {
        for (let up = item; up; up = up.parent)
            if (up === picker) return true
        return false
    }
    Keys.onPressed: (event) => {
        if ((event.key !== Qt.Key_Up && event.key !== Qt.Key_Down) || (event.modifiers & ~Qt.KeypadModifier)) return
        const focused = Window.activeFocusItem
        if (!focused || !holds(focused)) return
        const next = focused.nextItemInFocusChain(event.key === Qt.Key_Down)
        event.accepted = next && holds(next) ? KeyboardFocus.give(next) : KeyboardFocus.passArrowOn(focused, event.key)
    }

    spacing: 4

    RowLayout {
        Layout.fillWidth: true

        Text {
            objectName: "pickerTitle"
            text: picker.title
            textFormat: Text.PlainText
            font: Quarix.font(Quarix.interTight, Font.DemiBold, 13)
            color: Quarix.textPrimary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            objectName: "pickerSubtitle"
            Layout.fillWidth: true
            text: picker.subtitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Quarix.font(Quarix.inter, Font.Normal, 11)
            color: Quarix.textMuted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.topMargin: 8
        spacing: 12

        ModelPickerCard {
            objectName: "defaultCard"
            visible: picker.allowsDefaultSelection
            raised: true

            ModelPickerRow {
                objectName: "defaultRow"
                Layout.fillWidth: true
                displayName: "Use Workflow Default"
                subtitle: FlowSettingsRules.defaultRowSubtitle(picker.defaultProvider)
                value: FlowSettingsRules.workflowDefaultMarker
                inUse: picker.selection === value
                onClicked: picker.press(value, true)
            }
        }

        ModelPickerSection {
            objectName: "hostedSection"
            Layout.fillWidth: true
            title: "Anthropic"
            presentation: picker.hosted
            onVerify: Store.checkAnthropicConnection()

            Repeater {
                model: picker.anthropicOptions

                ColumnLayout {
                    id: hostedEntry
                    required property var modelData
                    required property int index

                    Layout.fillWidth: true
                    spacing: 0

                    Rectangle {
                        visible: hostedEntry.index > 0
                        Layout.fillWidth: true
                        Layout.leftMargin: 24
                        Layout.preferredHeight: 1
                        color: Quarix.border
                        Accessible.ignored: true
                    }
                    ModelPickerRow {
                        objectName: "hostedRow" + hostedEntry.index
                        Layout.fillWidth: true
                        displayName: hostedEntry.modelData.displayName
                        subtitle: hostedEntry.modelData.subtitle
                        value: hostedEntry.modelData.value
                        isAvailable: picker.hosted.available === true
                        inUse: picker.selection === value
                        onClicked: picker.press(value, isAvailable)
                    }
                }
            }
        }

        ModelPickerSection {
            objectName: "localSection"
            Layout.fillWidth: true
            title: "Ollama"
            presentation: picker.local
            onVerify: Store.checkOllamaConnection()

            // Markdown, so the command shows as code and "<model>" stays text.
            Text {
                objectName: "emptyModelsText"
                visible: picker.installedModels.length === 0
                Layout.fillWidth: true
                Layout.topMargin: 4
                Layout.bottomMargin: 4
                text: picker.local.emptyListText || ""
                textFormat: Text.MarkdownText
                wrapMode: Text.Wrap
                font: Quarix.font(Quarix.inter, Font.Normal, 11)
                color: Quarix.textMuted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Repeater {
                model: picker.installedModels

                ColumnLayout {
                    id: localEntry
                    required property string modelData
                    required property int index
                    readonly property string route: FlowSettingsRules.localModelRoute(modelData)

                    Layout.fillWidth: true
                    spacing: 0

                    Rectangle {
                        objectName: "localRowDivider"
                        visible: localEntry.index > 0
                        Layout.fillWidth: true
                        Layout.leftMargin: 24
                        Layout.preferredHeight: 1
                        color: Quarix.border
                        Accessible.ignored: true
                    }
                    ModelPickerRow {
                        objectName: "localRow" + localEntry.index
                        Layout.fillWidth: true
                        displayName: localEntry.modelData
                        subtitle: "Local \u00b7 Ollama"
                        value: localEntry.route
                        inUse: picker.selection === value
                        onClicked: picker.press(value, true)
                    }
                }
            }
        }
    }
}
