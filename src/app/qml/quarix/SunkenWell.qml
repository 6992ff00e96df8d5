import QtQuick
import Vantrel

// The sunken well: a tinted rounded panel with a hairline border and no shadow, behind its one
// content item. Like the card it adds no padding, does not clip, and takes the content's size.
Item {
    id: well

    property real radius: 8
    default property Item content: null

    implicitWidth: content ? content.implicitWidth : 0
    implicitHeight: content ? content.implicitHeight : 0

    Rectangle {
        objectName: "wellFill"
        anchors.fill: parent
        radius: well.radius
        color: Quarix.bgSunken
    }
    Rectangle {
        objectName: "wellStroke"
        anchors.fill: parent
        anchors.margins: -0.5
        radius: well.radius + 0.5
        color: "transparent"
        border.width: 1
        border.color: Quarix.border
    }

    function attachContent() {
        if (!content) return
        content.parent = well
        content.anchors.fill = well
    }
    onContentChanged: attachContent()
    Component.onCompleted: attachContent()
}
