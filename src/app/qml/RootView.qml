import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantrel

// The main window's content. For now: the brand, the page the store has selected and the
// available workflows.
Rectangle {
    id: root
    objectName: "rootView"
    color: Quarix.bg

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 40
        spacing: 24

        RowLayout {
            spacing: 16
            VantrelMark {
                objectName: "rootMark"
                size: 72
                Layout.preferredWidth: 72
                Layout.preferredHeight: 72
                Accessible.role: Accessible.Graphic
                Accessible.name: "Vantrel"
            }
            ColumnLayout {
                spacing: 4
                Text {
                    objectName: "rootTitle"
                    text: "Vantrel"
                    font: Quarix.font(Quarix.interTight, Font.Bold, 32)
                    color: Quarix.textPrimary
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    objectName: "selectionLabel"
                    text: "Page: " + Store.selection.name
                    font: Quarix.font(Quarix.inter, Font.Medium, 13)
                    color: Quarix.textMuted
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        Eyebrow {
            objectName: "installedFlowsHeading"
            text: "Installed Flows"
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: 14
            color: Quarix.bgRaised
            border.color: Quarix.border

            ListView {
                id: flowList
                objectName: "flowList"
                anchors.fill: parent
                anchors.margins: 12
                clip: true
                model: Store.flows
                Accessible.role: Accessible.List
                Accessible.name: "Installed flows"
                delegate: Item {
                    required property string name
                    width: ListView.view.width
                    height: 40
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 10
                        Text {
                            text: Quarix.glyph("doc.text")
                            font.family: Quarix.icons
                            font.pixelSize: 18
                            color: Quarix.signal
                            Accessible.ignored: true
                        }
                        Text {
                            text: name
                            font: Quarix.font(Quarix.interTight, Font.Medium, 14)
                            color: Quarix.textPrimary
                            Accessible.role: Accessible.ListItem
                            Accessible.name: text
                        }
                    }
                }
            }
        }

        Text {
            objectName: "errorLine"
            visible: Store.lastErrorMessage.length > 0
            text: Store.lastErrorMessage
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            font: Quarix.font(Quarix.inter, Font.Regular, 12)
            color: Quarix.danger
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
    }

    // The main window's settings page, with view state of its own.
    Loader {
        objectName: "settingsPageLoader"
        anchors.fill: parent
        active: Store.selection.name === "settings"
        sourceComponent: SettingsView {
            objectName: "mainWindowSettingsPage"
        }
    }
}
