import QtQuick
import Vantrel

// The ring that shows which control has keyboard focus: 2 px of signal, just outside the control's
// outline. Put it inside the control's background and bind `shown` to the control's visualFocus.
Rectangle {
    property bool shown: false
    property real controlRadius: 0

    anchors.fill: parent
    anchors.margins: -(Quarix.focusRingWidth + 1)
    radius: controlRadius > 0 ? controlRadius + Quarix.focusRingWidth + 1 : 0
    color: "transparent"
    border.width: Quarix.focusRingWidth
    border.color: Quarix.signal
    visible: shown
    Accessible.ignored: true
}
