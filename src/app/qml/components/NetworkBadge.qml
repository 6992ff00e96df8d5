import QtQuick
import QtQuick.Controls.Basic
import Vantrel

// A capsule telling that a workflow or a step talks to outside services. Its label is shown as
// passed, never upper-cased.
Rectangle {
    id: root

    property string label: ""
    readonly property string helpText: qsTr("This workflow has steps that connect to external services")

    implicitWidth: content.implicitWidth + 16
    implicitHeight: content.implicitHeight + 4
    radius: height / 2
    color: Quarix.alpha(Quarix.info, 0.1)

    Accessible.role: Accessible.StaticText
    Accessible.name: label
    Accessible.description: helpText

    HoverHandler {
        id: hover
    }
    ToolTip.visible: hover.hovered
    ToolTip.text: helpText
    ToolTip.delay: 500

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 4

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: Quarix.glyph("network")
            color: Quarix.info
            font.family: Quarix.icons
            font.pixelSize: 11
            Accessible.ignored: true
        }
        Text {
            objectName: "networkBadgeLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: root.label
            color: Quarix.info
            font.family: Quarix.mono
            font.weight: Quarix.faceWeight(Quarix.mono, Font.DemiBold)
            font.pixelSize: 11
            Accessible.name: root.label
        }
    }
}
