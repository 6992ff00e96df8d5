import QtQuick
import Vantrel

// The card: a white rounded panel with a hairline border and a soft shadow, drawn behind its one
// content item. It adds no padding and does not clip: the content fills the card, and the card
// takes its size from the content's implicit size (pad the content first).
Item {
    id: card

    property real radius: 12
    default property Item content: null

    implicitWidth: content ? content.implicitWidth : 0
    implicitHeight: content ? content.implicitHeight : 0

    // The shadow is cast by the background's shape alone, never through a layer on the content.
    QuarixShadow {
        objectName: "cardShadow"
        anchors.fill: fill
        cornerRadius: fill.radius
        color: Quarix.shadowMd.color
        radius: Quarix.shadowMd.radius
        horizontalOffset: Quarix.shadowMd.x
        verticalOffset: Quarix.shadowMd.y
    }
    Rectangle {
        id: fill
        objectName: "cardFill"
        anchors.fill: parent
        radius: card.radius
        color: Quarix.bgRaised
    }
    Rectangle {
        objectName: "cardStroke"
        anchors.fill: parent
        anchors.margins: -0.5
        radius: card.radius + 0.5
        color: "transparent"
        border.width: 1
        border.color: Quarix.border
    }

    function attachContent() {
        if (!content) return
        content.parent = card
        content.anchors.fill = card
    }
    onContentChanged: attachContent()
    Component.onCompleted: attachContent()
}
