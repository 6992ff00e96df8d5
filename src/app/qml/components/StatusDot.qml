import QtQuick
import Vantrel

// The coloured dot of a step's state. A running step's dot glows: a larger translucent circle
// behind it, drawn without an effect so it shows on every renderer.
Item {
    id: root

    // "running", "done", "waiting" or "pending".
    property string stepState: "pending"
    property color color: Quarix.border
    readonly property bool glows: stepState === "running"

    implicitWidth: 8
    implicitHeight: 8
    Accessible.ignored: true

    Rectangle {
        objectName: "statusDotGlow"
        anchors.centerIn: parent
        width: 18
        height: 18
        radius: width / 2
        visible: root.glows
        color: root.glows ? Quarix.alpha(root.color, 0.55) : "transparent"
        // The soft edge of a blurred glow, approximated by a fainter disc.
        opacity: 0.4
    }

    Rectangle {
        objectName: "statusDotFill"
        anchors.fill: parent
        radius: width / 2
        color: root.color
    }
}
