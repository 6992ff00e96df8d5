import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vantrel

// Turns the local LLM on and off: whether its engine, background service and model are there, the
// model to use, whether it starts with the application, and the set-up, stop and re-check
// buttons. It shows what it is given and reports what the user does through its signals.
Card {
    id: card

    // The store's local LLM state (its record).
    property var state
    // Maps of "id" and "text", in picker order.
    property var modelOptions: []
    property string selectedModel
    property string route
    property bool autoStartOnLaunch: false

    // The user switched auto-enable.
    signal autoStartToggled(bool isOn)
    // The user picked a model other than the selected one.
    signal selectModel(string model)
    signal setup()
    signal stop()
    signal refresh()

    readonly property var presentation: SettingsPageSupport.localLLMSetupCard(state)

    radius: 12

    content: Item {
        implicitWidth: column.implicitWidth + 48
        implicitHeight: column.implicitHeight + 48

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 24
            spacing: 14

            RowLayout {
                Layout.fillWidth: true
                spacing: 12

                SymbolTile {
                    Layout.alignment: Qt.AlignTop
                    symbol: "brain.head.profile"
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 4

                    Text {
                        objectName: "localLLMTitle"
                        Layout.fillWidth: true
                        text: "Local AI"
                        font: Quarix.font(Quarix.interTight, Font.DemiBold, 14)
                        color: Quarix.textPrimary
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Text {
                        objectName: "localLLMDescription"
                        Layout.fillWidth: true
                        text: card.presentation.description
                        font: Quarix.font(Quarix.inter, Font.Normal, 12)
                        color: Quarix.textMuted
                        wrapMode: Text.Wrap
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Text {
                        objectName: "localLLMRoute"
                        Layout.fillWidth: true
                        text: "Current route: " + card.route
                        font: Quarix.font(Quarix.mono, Font.Normal, 10)
                        color: Quarix.textMuted
                        elide: Text.ElideRight
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
                ColumnLayout {
                    Layout.alignment: Qt.AlignTop | Qt.AlignRight
                    spacing: 6

                    StatusBadge {
                        objectName: "engineBadge"
                        Layout.alignment: Qt.AlignRight
                        status: card.presentation.engineBadge
                    }
                    StatusBadge {
                        objectName: "serviceBadge"
                        Layout.alignment: Qt.AlignRight
                        status: card.presentation.serviceBadge
                    }
                    StatusBadge {
                        objectName: "modelBadge"
                        Layout.alignment: Qt.AlignRight
                        status: card.presentation.modelBadge
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8

                Text {
                    text: "Local model"
                    font: Quarix.font(Quarix.interTight, Font.DemiBold, 12)
                    color: Quarix.textMuted
                    Accessible.ignored: true
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8

                    Text {
                        text: "Local model"
                        font: Quarix.font(Quarix.inter, Font.Normal, 13)
                        color: Quarix.textPrimary
                        Accessible.ignored: true
                    }
                    ComboBox {
                        id: modelPicker
                        objectName: "localModelPicker"
                        // As wide as its widest entry (the recommended one does not fit in 360 in
                        // this font), its label beside it; where the row has less room it narrows
                        // and its text elides.
                        Layout.fillWidth: true
                        Layout.preferredWidth: fittedWidth
                        Layout.maximumWidth: fittedWidth
                        model: card.modelOptions
                        textRole: "text"
                        valueRole: "id"
                        // Read through count, so that the entry is found again once the options are in.
                        currentIndex: count > 0 ? indexOfValue(card.selectedModel) : -1
                        font: Quarix.font(Quarix.inter, Font.Normal, 13)
                        focusPolicy: Qt.StrongFocus
                        Accessible.name: "Local model"
                        // Enter opens the list as Space does, as the key comes up; on the open
                        // list the box itself takes it, to pick the entry.
                        Keys.onReleased: (event) => {
                            const enter = event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                            event.accepted = enter && !popup.visible && !(event.modifiers & ~Qt.KeypadModifier)
                            if (event.accepted) popup.open()
                        }

                        readonly property real fittedWidth: {
                            let widest = 0
                            for (const option of card.modelOptions)
                                widest = Math.max(widest, entryMetrics.advanceWidth(option.text))
                            return Math.max(implicitBackgroundWidth, Math.ceil(widest) + 1 + contentItem.leftPadding
                                            + contentItem.rightPadding + leftPadding + rightPadding)
                        }

                        FontMetrics {
                            id: entryMetrics
                            font: modelPicker.font
                        }
                        FontMetrics {
                            id: currentEntryMetrics
                            font: modelPicker.currentEntryFont
                        }

                        // The list marks the chosen model in the semibold face, so it is sized for
                        // its widest entry in that face: no entry is cut, the chosen one included.
                        readonly property font currentEntryFont: Quarix.font(Quarix.inter, Font.DemiBold, 13)
                        readonly property real entryPadding: 12
                        readonly property real listWidth: {
                            let widest = 0
                            for (const option of card.modelOptions)
                                widest = Math.max(widest, currentEntryMetrics.advanceWidth(option.text))
                            return Math.ceil(widest) + 1 + 2 * entryPadding + 2
                        }

                        delegate: ItemDelegate {
                            id: entry
                            required property var modelData
                            required property int index

                            width: ListView.view.width
                            leftPadding: modelPicker.entryPadding
                            rightPadding: modelPicker.entryPadding
                            text: modelData.text
                            font: modelPicker.currentIndex === index ? modelPicker.currentEntryFont : modelPicker.font
                            highlighted: modelPicker.highlightedIndex === index
                            hoverEnabled: modelPicker.hoverEnabled
                            Accessible.name: text

                            contentItem: Text {
                                text: entry.text
                                font: entry.font
                                color: Quarix.textPrimary
                                elide: Text.ElideRight
                                verticalAlignment: Text.AlignVCenter
                                Accessible.ignored: true
                            }
                            background: Rectangle {
                                implicitHeight: 32
                                color: entry.highlighted ? Quarix.accentTint : "transparent"
                            }
                        }

                        // A list opens in a layer of the window and takes the window's font, not
                        // the picker's: it names the application's face itself, and is as wide as
                        // its entries need, within the window.
                        popup: Popup {
                            y: modelPicker.height
                            width: Math.min(Math.max(modelPicker.width, modelPicker.listWidth),
                                            modelPicker.Window.width - leftMargin - rightMargin)
                            height: Math.min(contentItem.implicitHeight + topPadding + bottomPadding,
                                             modelPicker.Window.height - topMargin - bottomMargin)
                            margins: 6
                            padding: 1
                            font: modelPicker.font

                            contentItem: ListView {
                                clip: true
                                implicitHeight: contentHeight
                                model: modelPicker.delegateModel
                                currentIndex: modelPicker.highlightedIndex
                                highlightMoveDuration: 0

                                ScrollIndicator.vertical: ScrollIndicator {}
                            }
                            background: Rectangle {
                                radius: 6
                                color: Quarix.bgRaised
                                border.width: 1
                                border.color: Quarix.borderStrong
                            }
                        }

                        onActivated: index => {
                            const chosen = valueAt(index)
                            // The choice moved the picker off its binding: tie it to the store again,
                            // so it shows the selected model whatever the store makes of the choice.
                            currentIndex = Qt.binding(() => count > 0 ? indexOfValue(card.selectedModel) : -1)
                            if (chosen !== card.selectedModel) card.selectModel(chosen)
                        }

                        // The control's own padding already keeps the indicator's place.
                        contentItem: Text {
                            leftPadding: 10
                            text: modelPicker.displayText
                            font: modelPicker.font
                            color: Quarix.textPrimary
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                            Accessible.ignored: true
                        }
                        background: Rectangle {
                            implicitWidth: 200
                            implicitHeight: 32
                            radius: 6
                            color: Quarix.bgRaised
                            border.width: 1
                            border.color: Quarix.borderStrong
                            FocusRing {
                                shown: modelPicker.activeFocus
                                controlRadius: 6
                            }
                        }
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                }
            }

            ToggleRow {
                objectName: "autoEnableRow"
                Layout.fillWidth: true
                title: "Auto-enable local AI when app launches"
                isOn: card.autoStartOnLaunch
                onToggled: isOn => card.autoStartToggled(isOn)
            }

            SettingsProgressBlock {
                objectName: "localLLMProgress"
                Layout.fillWidth: true
                visible: card.presentation.isBusy
                value: card.presentation.progressValue
                label: card.presentation.progressLabel
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 10

                QuarixButton {
                    objectName: "localLLMSetupButton"
                    variant: "primary"
                    size: "md"
                    text: card.presentation.primaryButtonLabel
                    enabled: card.presentation.buttonsEnabled
                    onClicked: card.setup()
                }
                QuarixButton {
                    objectName: "localLLMStopButton"
                    variant: "danger"
                    size: "md"
                    visible: card.presentation.showsStopButton
                    text: card.presentation.stopButtonLabel
                    enabled: card.presentation.buttonsEnabled
                    onClicked: card.stop()
                }
                Item {
                    Layout.fillWidth: true
                }
                QuarixButton {
                    objectName: "localLLMRecheckButton"
                    variant: "ghost"
                    size: "md"
                    text: "Re-check"
                    enabled: card.presentation.buttonsEnabled
                    onClicked: card.refresh()
                }
            }
        }
    }
}
