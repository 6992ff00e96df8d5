import QtQuick
import Vantrel

// Moves the workflow's paused run on through the store. The store decides what that means (open
// the proposals, file them, or only show the workflow); the button neither waits nor disables
// itself.
QuarixButton {
    id: root

    property string flowID: ""
    property string label: ""

    text: label
    variant: "accent"
    size: "md"
    onClicked: {
        KeyboardFocus.leadOn(root)
        Store.advanceRun(flowID)
    }
}
