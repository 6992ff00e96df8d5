import QtQuick
import QtQuick.Layouts
import Vantrel

// The notice a workflow page shows for its input files: what to drop and which files go. It takes
// no drops itself; its page does, and says so through `isTargeted`.
Item {
    id: root

    // The workflow's input-file settings: maps with a setting's title and allowedExtensions.
    property var settings: []
    property bool isTargeted: false

    readonly property string runtimeInputTitle: RuntimeInputRules.bannerTitle(settings)
    readonly property string runtimeInputDetail: RuntimeInputRules.bannerDetail(settings)

    implicitWidth: content.implicitWidth + 32
    implicitHeight: content.implicitHeight + 24

    Rectangle {
        objectName: "dropBannerBackground"
        anchors.fill: parent
        radius: 8
        color: root.isTargeted ? Quarix.alpha(Quarix.signal, 0.1) : Quarix.bgRaised
        border.width: root.isTargeted ? 1 : 0
        border.color: Quarix.signal
    }
    // Resting, the outline is dashed 5 on, 4 off.
    DashedOutline {
        objectName: "dropBannerDashes"
        anchors.fill: parent
        visible: !root.isTargeted
        color: Quarix.border
        lineWidth: 1
        radius: 8
        dash: 5
        gap: 4
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 12

        Rectangle {
            objectName: "dropBannerIconTile"
            Layout.preferredWidth: 42
            Layout.preferredHeight: 42
            radius: 8
            color: root.isTargeted ? Quarix.signal : Quarix.accentTint

            Text {
                anchors.centerIn: parent
                text: Quarix.glyph("doc.badge.plus")
                // White on the signal tile.
                color: root.isTargeted ? Quarix.bgRaised : Quarix.signal
                font.family: Quarix.icons
                font.pixelSize: 18
                Accessible.ignored: true
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3

            Text {
                objectName: "dropBannerTitle"
                Layout.fillWidth: true
                text: root.runtimeInputTitle
                elide: Text.ElideRight
                color: Quarix.textPrimary
                font.family: Quarix.interTight
                font.weight: Quarix.faceWeight(Quarix.interTight, Font.DemiBold)
                font.pixelSize: 13
                Accessible.name: text
            }
            Text {
                objectName: "dropBannerDetail"
                Layout.fillWidth: true
                text: root.runtimeInputDetail
                wrapMode: Text.Wrap
                color: Quarix.textMuted
                font.family: Quarix.inter
                font.weight: Quarix.faceWeight(Quarix.inter, Font.Normal)
                font.pixelSize: 11
                Accessible.name: text
            }
        }
        StatusBadge {
            objectName: "dropBannerStatus"
            Layout.alignment: Qt.AlignVCenter
            status: "Pick on run"
        }
    }
}
