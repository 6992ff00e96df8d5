import QtQuick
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
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 4

                    Text {
                        objectName: "runtimeTitle"
                        Layout.fillWidth: true
                        text: card.title
                        font: Quarix.font(Quarix.interTight, Font.DemiBold, 14)
                        color: Quarix.textPrimary
                        elide: Text.ElideRight
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Text {
                        objectName: "runtimeVersionLine"
                        Layout.fillWidth: true
                        text: card.presentation.versionLine
                        font: Quarix.font(Quarix.mono, Font.Normal, 10)
                        color: Quarix.textMuted
                        wrapMode: Text.Wrap
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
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
                StatusBadge {
                    objectName: "runtimeBadge"
                    Layout.alignment: Qt.AlignTop | Qt.AlignRight
                    status: card.presentation.badge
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
