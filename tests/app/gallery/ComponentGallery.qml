import QtQuick
import QtQuick.Layouts
import Vantrel

// Every shared component in its main states, for the accessibility walk and a picture of the lot.
Rectangle {
    id: gallery
    objectName: "componentGallery"
    width: 1280
    height: 1100
    color: Quarix.bg

    component Heading: Eyebrow {
        Layout.topMargin: 4
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 24

        RowLayout {
            Layout.fillWidth: true
            spacing: 24

            ColumnLayout {
                Layout.preferredWidth: 560
                Layout.alignment: Qt.AlignTop
                spacing: 12

                HeaderBlock {
                    Layout.fillWidth: true
                    title: "Component gallery"
                    subtitle: "Every shared piece of the screens, in its main states."
                }

                Heading { text: "Buttons" }
                Repeater {
                    model: ["sm", "md", "lg"]
                    RowLayout {
                        required property string modelData
                        spacing: 8
                        Repeater {
                            model: ["primary", "accent", "secondary", "ghost", "danger"]
                            QuarixButton {
                                required property string modelData
                                objectName: "galleryButton"
                                variant: modelData
                                size: parent.modelData
                                text: modelData.charAt(0).toUpperCase() + modelData.slice(1)
                            }
                        }
                    }
                }
                RowLayout {
                    spacing: 8
                    QuarixButton { variant: "accent"; text: "Disabled"; enabled: false }
                    QuarixButton {
                        variant: "secondary"; size: "sm"; symbol: "folder"
                        Accessible.name: "Pick a folder"
                    }
                }

                Heading { text: "Card and well" }
                RowLayout {
                    spacing: 16
                    Card {
                        radius: 12
                        Item {
                            implicitWidth: 160
                            implicitHeight: 60
                            Text {
                                anchors.centerIn: parent
                                text: "A card"
                                font: Quarix.font(Quarix.inter, Font.Normal, 13)
                                Accessible.name: text
                            }
                        }
                    }
                    SunkenWell {
                        radius: 8
                        Item {
                            implicitWidth: 160
                            implicitHeight: 60
                            Text {
                                anchors.centerIn: parent
                                text: "A sunken well"
                                font: Quarix.font(Quarix.inter, Font.Normal, 13)
                                Accessible.name: text
                            }
                        }
                    }
                }

                Heading { text: "Stat tiles" }
                StatsGridView {
                    Layout.fillWidth: true
                    items: [
                        { title: "Minutes saved", value: "125", systemImage: "clock.badge.checkmark" },
                        { title: "LLM spend", value: "$12.40", systemImage: "dollarsign.circle" },
                        { title: "Success rate", value: "94%", systemImage: "chart.line.uptrend.xyaxis" }
                    ]
                }
                RowLayout {
                    spacing: 16
                    MiniMetric { label: "Output"; value: "12 files" }
                    MiniMetric { label: "Saved"; value: "a value far too long for one hundred points" }
                    MiniMetric { label: "LLM"; value: "" }
                }

                Heading { text: "Status badges" }
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    Repeater {
                        model: ["Success", "Rejected", "Failed", "Pick on run", ""]
                        StatusBadge {
                            required property string modelData
                            status: modelData
                        }
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 12

                SectionCard {
                    Layout.fillWidth: true
                    title: "Settings"
                    subtitle: ""
                    SettingInputRow {
                        Layout.fillWidth: true
                        title: "Anthropic API key"
                        text: "sk-ant-example"
                        secure: true
                        status: "Connected"
                    }
                    SettingInputRow {
                        Layout.fillWidth: true
                        title: "Schedule"
                        text: "0 9 * *"
                        status: "Cron must be 5 fields: minute hour day month weekday"
                    }
                    SettingInputRow {
                        Layout.fillWidth: true
                        title: "Gmail query"
                        text: "has:attachment"
                    }
                    ToggleRow {
                        Layout.fillWidth: true
                        title: "Launch at login"
                        isOn: true
                    }
                }

                SectionCard {
                    Layout.fillWidth: true
                    title: "Data paths"
                    subtitle: "Where the workflow reads and writes."
                    WorkflowFolderSettingRow {
                        Layout.fillWidth: true
                        setting: ({ kind: "output", title: "File receipts", environmentKey: "VANTREL_RECEIPTS_OUTPUT_DIR",
                                    status: "Not found" })
                        path: "~/Receipts"
                    }
                    WorkflowFolderSettingRow {
                        Layout.fillWidth: true
                        setting: ({ kind: "file", title: "Statement", environmentKey: "VANTREL_STATEMENT_FILE",
                                    status: "Pick on run" })
                        path: ""
                    }
                }

                SectionCard {
                    Layout.fillWidth: true
                    title: "Profile"
                    subtitle: "Read-only facts."
                    FormLikeRows {
                        Layout.fillWidth: true
                        rows: [["Client", "Acme Ltd"], ["Approvers", "ana@example.com"], ["Monthly budget", "$20.00"]]
                    }
                }
            }
        }

        Card {
            Layout.fillWidth: true
            radius: 12
            ColumnLayout {
                spacing: 0
                RunRecordRow {
                    Layout.fillWidth: true
                    Layout.leftMargin: 18
                    Layout.rightMargin: 18
                    run: ({ timestamp: "2024-03-04 09:30", trigger: "Manual", outputSummary: "12 files",
                            minutesSaved: 125, llmCost: "$0.42", status: "Success" })
                }
                AuditRow {
                    Layout.fillWidth: true
                    showsDisclosure: true
                    entry: ({ symbol: "tray.full", flowName: "Receipts to Folder", timestamp: "2024-03-04 09:30",
                              trigger: "Schedule", output: "12 files", minutesSaved: 0, llmCost: "$0.42",
                              duration: "28.4s", status: "Rejected" })
                }
                AuditRow {
                    Layout.fillWidth: true
                    entry: ({ symbol: "terminal", flowName: "Python Hello World, a long name to cut short",
                              timestamp: "2024-03-03 18:02", trigger: "Manual", output: "1 file", minutesSaved: 2,
                              llmCost: "$0.00", duration: "1.2s", status: "Failed" })
                }
            }
        }
    }
}
