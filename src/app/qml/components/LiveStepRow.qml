import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vantrel

// One step of a running workflow: position, state dot, title, kind, detail, progress while it
// runs, and at the trailing edge either an action button or the step's duration. A change of
// state redraws the row at once; nothing animates.
Item {
    id: root

    // A live step: id, title, detail, accent ("deterministic", "llm", "human"), state ("running",
    // "done", "waiting", "pending") and progress (0 to 1, read while running).
    property var step: ({})
    // The button shows only when both are given.
    property var actionLabel: undefined
    property var action: undefined

    readonly property string stepState: step.state || "pending"
    readonly property bool running: stepState === "running"
    readonly property color stateColor: Quarix[LiveStepRules.stateColorToken(stepState)]
    readonly property bool hasAction: actionLabel !== undefined && actionLabel !== null
                                      && typeof action === "function"

    implicitWidth: content.implicitWidth + 32
    implicitHeight: content.implicitHeight + 24

    // The shadow is cast by the background alone, never through a layer on the content.
    QuarixShadow {
        objectName: "rowShadow"
        anchors.fill: background
        cornerRadius: background.radius
        color: root.running ? Quarix.alpha(Quarix.signal, 0.08) : Quarix.shadowXs.color
        radius: root.running ? 6 : Quarix.shadowXs.radius
        horizontalOffset: 0
        verticalOffset: root.running ? 2 : Quarix.shadowXs.y
    }
    Rectangle {
        id: background
        objectName: "rowBackground"
        anchors.fill: parent
        radius: 8
        color: Quarix.bgRaised
    }
    // The state bar follows the card's rounded left edge and is square on the right: a strip cut
    // from a rounded shape.
    Item {
        id: stateBar
        objectName: "stateBar"
        property color color: root.stateColor
        width: 3
        height: parent.height
        clip: true

        Rectangle {
            width: 16
            height: parent.height
            radius: 8
            color: stateBar.color
        }
    }
    Rectangle {
        objectName: "rowOutline"
        anchors.fill: parent
        radius: 8
        color: "transparent"
        border.width: 1
        border.color: root.running ? Quarix.alpha(Quarix.signal, 0.35) : Quarix.border
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 14

        Rectangle {
            objectName: "positionBadge"
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
            Layout.alignment: Qt.AlignVCenter
            radius: 14
            color: Quarix.bgSunken

            Text {
                id: positionText
                objectName: "positionText"
                anchors.centerIn: parent
                text: LiveStepRules.stepIndex(root.step.title || "")
                color: Quarix.textMuted
                font.family: Quarix.mono
                font.weight: Quarix.faceWeight(Quarix.mono, Font.Normal)
                font.pixelSize: 11
                Accessible.name: qsTr("Step %1").arg(text)
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 8

            RowLayout {
                Layout.fillWidth: true
                spacing: 10

                StatusDot {
                    objectName: "statusDot"
                    Layout.alignment: Qt.AlignVCenter
                    stepState: root.stepState
                    color: root.stateColor
                }
                Text {
                    id: stepTitle
                    objectName: "stepTitle"
                    Layout.fillWidth: true
                    Layout.maximumWidth: Math.ceil(implicitWidth) + 1
                    text: LiveStepRules.strippedTitle(root.step.title || "")
                    elide: Text.ElideRight
                    color: Quarix.textPrimary
                    font.family: Quarix.interTight
                    font.weight: Quarix.faceWeight(Quarix.interTight, Font.DemiBold)
                    font.pixelSize: 14
                    font.letterSpacing: -0.1
                    Accessible.name: text !== "" ? text : positionText.Accessible.name
                }
                RoleBadge {
                    objectName: "roleBadge"
                    Layout.alignment: Qt.AlignVCenter
                    accent: root.step.accent || "deterministic"
                }
                // Keeps the line at the leading edge whatever else the column holds.
                Item {
                    Layout.fillWidth: true
                }
            }
            Text {
                objectName: "stepDetail"
                Layout.fillWidth: true
                visible: text !== ""
                text: root.step.detail || ""
                wrapMode: Text.Wrap
                color: Quarix.textMuted
                font.family: Quarix.inter
                font.weight: Quarix.faceWeight(Quarix.inter, Font.Normal)
                font.pixelSize: 12
                Accessible.name: text
            }
            ProgressBar {
                objectName: "stepProgress"
                Layout.fillWidth: true
                visible: root.running
                from: 0
                to: 1
                value: root.running ? Math.max(0, Math.min(1, Number(root.step.progress) || 0)) : 0
                palette.dark: Quarix.signal
                Accessible.name: qsTr("%1 progress").arg(stepTitle.text)
            }
        }

        QuarixButton {
            objectName: "stepActionButton"
            Layout.alignment: Qt.AlignVCenter
            visible: root.hasAction
            text: root.hasAction ? String(root.actionLabel) : ""
            variant: "accent"
            size: "md"
            Accessible.name: text !== "" ? text : stepTitle.text
            onClicked: root.action()
        }
        Text {
            objectName: "stepDuration"
            Layout.alignment: Qt.AlignVCenter
            visible: !root.hasAction
            text: LiveStepRules.durationLabel(root.step.detail || "")
            color: Quarix.textMuted
            font.family: Quarix.mono
            font.weight: Quarix.faceWeight(Quarix.mono, Font.Normal)
            font.pixelSize: 11
            Accessible.name: text
        }
    }
}
