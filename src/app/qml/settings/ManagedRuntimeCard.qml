import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vantrel

// One script runtime the application downloads for workflow scripts: what it is, its version,
// whether it is there, and the button that (again) downloads it.
Card {
    id: card

    property string title
    property string detail
    property string version
    property bool runtimeInstalled: false
    property bool installingRuntime: false

    // The download button was pressed.
    signal runtimeAction()

    readonly property var presentation: SettingsPageSupport.managedRuntimeCard(title, version, runtimeInstalled,
                                                                               installingRuntime)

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
                    objectName: "runtimeSymbol"
                    Layout.alignment: Qt.AlignTop
                    symbol: card.presentation.symbol
                }
                // The badge stands beside the title only: the version line and the detail run
                // on under it, so that the runtime's folder keeps to one line where it fits.
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 4

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 12

                        Text {
                            objectName: "runtimeTitle"
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignTop
                            text: card.title
                            font: Quarix.font(Quarix.interTight, Font.DemiBold, 14)
                            color: Quarix.textPrimary
                            elide: Text.ElideRight
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        StatusBadge {
                            objectName: "runtimeBadge"
                            Layout.alignment: Qt.AlignTop | Qt.AlignRight
                            status: card.presentation.badge
                        }
                    }
                    // The version, then the runtimes' folder: on one line where both fit, else the
                    // folder whole on the next line, never broken inside. A folder wider than the
                    // card is shortened in its middle and shown whole as a tooltip.
                    Flow {
                        id: versionLine
                        objectName: "runtimeVersionLine"
                        readonly property string text: card.presentation.versionLine
                        Layout.fillWidth: true
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text

                        Text {
                            objectName: "runtimeVersionLead"
                            text: card.presentation.versionLineLead
                            font: Quarix.font(Quarix.mono, Font.Normal, 10)
                            color: Quarix.textMuted
                            Accessible.ignored: true
                        }
                        Text {
                            objectName: "runtimeFolder"
                            width: Math.min(implicitWidth, versionLine.width)
                            text: card.presentation.managedFolder
                            textFormat: Text.PlainText
                            font: Quarix.font(Quarix.mono, Font.Normal, 10)
                            color: Quarix.textMuted
                            elide: Text.ElideMiddle
                            Accessible.ignored: true

                            HoverHandler {
                                id: folderHover
                            }
                            ToolTip.text: text
                            ToolTip.visible: folderHover.hovered && truncated
                            ToolTip.delay: 500
                        }
                    }
                    Text {
                        objectName: "runtimeDetail"
                        Layout.fillWidth: true
                        text: card.detail
                        font: Quarix.font(Quarix.inter, Font.Normal, 12)
                        color: Quarix.textMuted
                        wrapMode: Text.Wrap
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 10

                SettingsProgressBlock {
                    objectName: "runtimeProgress"
                    Layout.fillWidth: true
                    spacing: 10
                    visible: card.presentation.showsProgress
                    value: card.presentation.progressValue
                    label: card.presentation.progressLabel
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10

                    QuarixButton {
                        objectName: "runtimeButton"
                        variant: "primary"
                        size: "md"
                        text: card.presentation.buttonLabel
                        enabled: card.presentation.buttonEnabled
                        Accessible.name: text + " (" + card.title + ")"
                        onClicked: card.runtimeAction()
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                }
            }
        }
    }
}
