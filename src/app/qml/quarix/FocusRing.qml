import QtQuick
import Vantrel

// The ring that shows which control has keyboard focus: 2 px of signal, just outside the control's
// outline. Put it inside the control's background and bind `shown` to whether the control has the
// focus (for a list's row: the list has it and the row is its current one). It is drawn by the one
// rule every ring follows (KeyboardFocus.ringShown): after a key, however the control got the
// focus, and not after a click.
Rectangle {
    property bool shown: false
    property real controlRadius: 0

    anchors.fill: parent
    anchors.margins: -(Quarix.focusRingWidth + 1)
    radius: controlRadius > 0 ? controlRadius + Quarix.focusRingWidth + 1 : 0
    color: "transparent"
    border.width: Quarix.focusRingWidth
    border.color: Quarix.signal
    visible: shown && KeyboardFocus.ringShown
    Accessible.ignored: true
}
