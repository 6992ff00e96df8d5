import QtQuick
import Qt5Compat.GraphicalEffects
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

    // The shadow is cast by the background alone, never through a layer on the content: where no GL
    // context draws effects, the shadow goes and the card stays.
    DropShadow {
        objectName: "cardShadow"
        anchors.fill: fill
        source: fill
        color: Quarix.shadowMd.color
        radius: Quarix.shadowMd.radius
        samples: 2 * Quarix.shadowMd.radius + 1
        horizontalOffset: Quarix.shadowMd.x
        verticalOffset: Quarix.shadowMd.y
        transparentBorder: true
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
