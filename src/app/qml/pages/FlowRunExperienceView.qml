import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vantrel

// One workflow's run from start to end: the live steps, the proposals at the approval gate, then
// what the run came to. The stage view is chosen by the stage alone, so a republished session at
// the same stage updates the view in place (fields, focus and an open dialog stay) and a new stage
// builds its view afresh.
Item {
    id: page
    objectName: "runPage"

    // The store's selected session (a map of its fields).
    property var session: ({})

    readonly property string stage: RunPageRules.stageName(session ? session.stage : undefined)

    Loader {
        id: stageLoader
        objectName: "stageLoader"
        anchors.fill: parent
        sourceComponent: {
            switch (page.stage) {
            case "running":
            case "filing": return runningStage
            case "approval": return approvalStage
            case "failed": return failedStage
            case "complete": return completeStage
            default: return null
            }
        }
        // A stage's view that replaces the one holding the focus takes it on its first control.
        onLoaded: KeyboardFocus.passOn(stageLoader, item)
    }

    // A stage's view scrolls as one padded column.
    component PaddedScroll: Flickable {
        id: scroller
        default property alias content: column.data
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight + 64
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            objectName: "pageScrollBar"
            policy: ScrollBar.AsNeeded
        }

        FocusFollower {
            flickable: scroller
        }

        ColumnLayout {
            id: column
            x: 32
            y: 32
            width: scroller.width - 64
            spacing: 24
        }
    }

    Component {
        id: runningStage
        PaddedScroll {
            RunningFlowView {
                Layout.fillWidth: true
                session: page.session
            }
        }
    }
    // The table scrolls the page itself: it can be a thousand rows long.
    Component {
        id: approvalStage
        ApprovalTableView {
            session: page.session
        }
    }
    Component {
        id: failedStage
        PaddedScroll {
            FailureSummaryView {
                Layout.fillWidth: true
                session: page.session
            }
        }
    }
    Component {
        id: completeStage
        PaddedScroll {
            CompletionSummaryView {
                Layout.fillWidth: true
                session: page.session
            }
        }
    }

    // The run as it goes: its name and progress, the stop button, a line per step, the note.
    component RunningFlowView: ColumnLayout {
        id: live
        objectName: "runningFlowView"
        property var session: ({})

        // Moves the paused run on, to its proposals or its filing, which take the focus.
        function advance() {
            KeyboardFocus.leadOn(live)
            Store.advanceRun(live.session.flowID)
        }

        spacing: 24

        RowLayout {
            Layout.fillWidth: true
            spacing: 16

            HeaderBlock {
                objectName: "runHeader"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                title: live.session.flowName || ""
                subtitle: live.session.subtitle || ""
            }
            QuarixButton {
                objectName: "stopRunButton"
                Layout.alignment: Qt.AlignTop
                text: "Stop run"
                variant: "danger"
                size: "md"
                Accessible.name: text
                onClicked: {
                    KeyboardFocus.leadOn(live)
                    Store.cancelRun(live.session.flowID)
                }
            }
        }
        ColumnLayout {
            objectName: "liveStepList"
            Layout.fillWidth: true
            spacing: 14

            Repeater {
                objectName: "liveStepRepeater"
                // A few lines, keyed by step id: a progress report redraws only the lines it moved.
                model: Store.liveSteps
                delegate: LiveStepRow {
                    required step
                    required property string stepID
                    objectName: "liveStepRow_" + stepID
                    Layout.fillWidth: true
                    actionLabel: RunPageRules.rowActionLabel(live.session.stage, step)
                    action: actionLabel !== undefined ? live.advance : undefined
                }
            }
        }
        InfoBanner {
            objectName: "runNote"
            Layout.fillWidth: true
            visible: live.session.privacyNote !== undefined && live.session.privacyNote !== null
            note: live.session.privacyNote || ""
            accent: "green"
        }
    }

    // A run that failed: what went wrong, and the way back in.
    component FailureSummaryView: ColumnLayout {
        id: failure
        objectName: "failureSummaryView"
        property var session: ({})

        spacing: 24

        HeaderBlock {
            objectName: "failureHeader"
            Layout.fillWidth: true
            title: failure.session.flowName || ""
            subtitle: failure.session.subtitle || ""
        }
        InfoBanner {
            objectName: "failureBanner"
            Layout.fillWidth: true
            visible: failure.session.failureMessage !== undefined && failure.session.failureMessage !== null
            note: failure.session.failureMessage || ""
            accent: "red"
        }
        RowLayout {
            spacing: 12
            QuarixButton {
                objectName: "runAgainButton"
                text: "Run again"
                variant: "accent"
                size: "md"
                Accessible.name: text
                onClicked: {
                    KeyboardFocus.leadOn(failure)
                    Store.startRun(failure.session.flowID, "Manual", true)
                }
            }
            QuarixButton {
                objectName: "backToFlowButton"
                text: "Back to flow"
                variant: "secondary"
                size: "md"
                Accessible.name: text
                onClicked: {
                    KeyboardFocus.leadOn(failure)
                    Navigation.selectFlow(Store, failure.session.flowID)
                }
            }
        }
        Text {
            objectName: "retryCountText"
            text: "Retry #" + (failure.session.retryCount !== undefined ? failure.session.retryCount : 0)
            color: Quarix.textMuted
            font.family: Quarix.inter
            font.weight: Quarix.faceWeight(Quarix.inter, Font.Normal)
            font.pixelSize: 11
            Accessible.name: text
        }
    }

    // A run that completed: what it saved and cost, and where it went.
    component CompletionSummaryView: ColumnLayout {
        id: completion
        objectName: "completionSummaryView"
        property var session: ({})
        readonly property string folder: RunPageRules.usableOutputFolder(session.outputFolder)

        spacing: 24

        Card {
            objectName: "resultCard"
            Layout.fillWidth: true
            radius: 12

            Item {
                implicitWidth: result.implicitWidth + 64
                implicitHeight: result.implicitHeight + 64

                ColumnLayout {
                    id: result
                    anchors.fill: parent
                    anchors.margins: 32
                    spacing: 18

                    Rectangle {
                        objectName: "successBadge"
                        Layout.alignment: Qt.AlignHCenter
                        Layout.preferredWidth: 96
                        Layout.preferredHeight: 96
                        radius: 48
                        color: Quarix.success
                        Text {
                            anchors.centerIn: parent
                            text: Quarix.glyph("checkmark")
                            font.family: Quarix.icons
                            font.pixelSize: 44
                            font.bold: true
                            color: "white"
                            Accessible.ignored: true
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Text {
                            objectName: "completeLine"
                            Layout.alignment: Qt.AlignHCenter
                            text: ("Complete \u00B7 " + (completion.session.startedAt || "")).toUpperCase()
                            color: Quarix.success
                            font.family: Quarix.mono
                            font.weight: Quarix.faceWeight(Quarix.mono, Font.DemiBold)
                            font.pixelSize: 10
                            font.letterSpacing: 1.5
                            Accessible.name: text
                        }
                        Text {
                            objectName: "savedLine"
                            Layout.alignment: Qt.AlignHCenter
                            text: "Saved " + (completion.session.resultMinutes || 0) + " minutes."
                            color: Quarix.textPrimary
                            font.family: Quarix.interTight
                            font.weight: Quarix.faceWeight(Quarix.interTight, Font.Bold)
                            font.pixelSize: 36
                            font.letterSpacing: -1
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        Text {
                            objectName: "completionSubtitle"
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            text: completion.session.subtitle || ""
                            color: Quarix.textMuted
                            font.family: Quarix.inter
                            font.weight: Quarix.faceWeight(Quarix.inter, Font.Normal)
                            font.pixelSize: 13
                            Accessible.name: text
                        }
                    }
                    RowLayout {
                        Layout.alignment: Qt.AlignHCenter
                        spacing: 28
                        MiniMetric {
                            objectName: "filedMetric"
                            label: "Filed"
                            value: completion.session.resultOutput || ""
                        }
                        MiniMetric {
                            objectName: "costMetric"
                            label: "LLM cost"
                            value: completion.session.resultCost || ""
                        }
                        MiniMetric {
                            objectName: "savedMetric"
                            label: "Saved this run"
                            value: (completion.session.resultMinutes || 0) + " min"
                        }
                        MiniMetric {
                            objectName: "totalMetric"
                            label: "Total saved"
                            value: (completion.session.resultTotalMinutes || 0) + " min"
                        }
                    }
                    RowLayout {
                        Layout.alignment: Qt.AlignHCenter
                        spacing: 10
                        QuarixButton {
                            objectName: "viewAuditLogButton"
                            text: "View audit log"
                            variant: "primary"
                            size: "md"
                            Accessible.name: text
                            onClicked: {
                                KeyboardFocus.leadOn(completion)
                                Navigation.select(Store, "audit")
                            }
                        }
                        QuarixButton {
                            id: openFolderButton
                            objectName: "openFolderButton"
                            visible: completion.folder !== ""
                            text: "Open folder"
                            variant: "secondary"
                            size: "md"
                            Accessible.name: text
                            // The folder symbol before the title.
                            contentItem: Row {
                                spacing: 6
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: Quarix.glyph("folder")
                                    font.family: Quarix.icons
                                    font.pixelSize: 15
                                    color: openFolderLabel.color
                                    Accessible.ignored: true
                                }
                                Text {
                                    id: openFolderLabel
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "Open folder"
                                    font: openFolderButton.font
                                    color: openFolderButton.labelColor
                                    Accessible.ignored: true
                                }
                            }
                            onClicked: DesktopServices.openFolder(completion.folder)
                        }
                        QuarixButton {
                            objectName: "viewAuditLogSecondaryButton"
                            text: "View audit log"
                            variant: "secondary"
                            size: "md"
                            Accessible.name: text + " (secondary)"
                            onClicked: {
                                KeyboardFocus.leadOn(completion)
                                Navigation.select(Store, "audit")
                            }
                        }
                    }
                }
            }
        }
        InfoBanner {
            objectName: "completionNote"
            Layout.fillWidth: true
            visible: completion.session.privacyNote !== undefined && completion.session.privacyNote !== null
            note: completion.session.privacyNote || ""
            accent: "green"
        }
    }
}
