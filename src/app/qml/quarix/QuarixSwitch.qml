import QtQuick
import QtQuick.Controls.Basic
import Vantrel

// An on/off switch without a label of its own; set Accessible.name to what it switches. Space and
// Enter toggle it, as a click does.
Switch {
    id: control

    text: ""
    implicitWidth: 36
    implicitHeight: 20
    padding: 0
    spacing: 0
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.CheckBox

    Keys.onReturnPressed: { control.toggle(); control.toggled() }
    Keys.onEnterPressed: { control.toggle(); control.toggled() }

    indicator: Rectangle {
        objectName: "switchTrack"
        implicitWidth: 36
        implicitHeight: 20
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: control.checked ? Quarix.signal : Quarix.borderStrong
        Behavior on color {
            ColorAnimation { duration: Quarix.motionFastDuration; easing.type: Quarix.motionFastEasing }
        }

        Rectangle {
            objectName: "switchKnob"
            width: 16
            height: 16
            radius: 8
            y: 2
            x: control.checked ? parent.width - width - 2 : 2
            color: Quarix.bgRaised
            Behavior on x {
                NumberAnimation { duration: Quarix.motionFastDuration; easing.type: Quarix.motionFastEasing }
            }
        }
        FocusRing {
            objectName: "focusRing"
            shown: control.activeFocus
            controlRadius: 10
        }
    }
    contentItem: Item {}
}
