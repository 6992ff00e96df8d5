import QtQuick
import QtQuick.Controls.Basic
import Vantrel

// A multi-line text such as an installer's log, shown as it is in a monospaced, selectable box
// between 90 and 140 tall; a longer text scrolls inside it.
Rectangle {
    id: view

    property string text
    // What the box holds, for screen readers ("Install Log").
    property string accessibleName

    implicitWidth: 240
    // The text's height plus the 1 of border above and below that the scrolling area keeps clear:
    // without them a text that fits would scroll by 2 and hold on to the wheel.
    implicitHeight: Math.max(90, Math.min(140, output.implicitHeight + 2))
    radius: 8
    color: Quarix.bgSunken
    border.width: 1
    border.color: Quarix.border

    // The text is a Tab stop, to be read and selected by keyboard; the ring goes round the box.
    FocusRing {
        shown: output.activeFocus && output.focusReason !== Qt.MouseFocusReason
        controlRadius: view.radius
    }

    ScrollView {
        id: scroller
        objectName: "codeOutputScroller"
        anchors.fill: parent
        anchors.margins: 1
        clip: true
        contentWidth: availableWidth
        readonly property bool overflows: output.contentHeight + output.topPadding + output.bottomPadding > availableHeight
        // The bar shows whenever the text is taller than the box, not only while scrolling, and is
        // not there at all otherwise: unseen, it would still take the clicks along the text's right
        // side.
        ScrollBar.vertical.policy: overflows ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        // Nothing here scrolls sideways. The style's sideways bar would stay along the foot unseen,
        // taking the clicks meant for what shows under it: none at all.
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        // With nothing to scroll, the box leaves the wheel to the page around it.
        wheelEnabled: overflows

        TextArea {
            id: output
            objectName: "codeOutputText"
            readOnly: true
            selectByMouse: true
            selectByKeyboard: true
            wrapMode: TextEdit.Wrap
            padding: 11
            font: Quarix.font(Quarix.mono, Font.Normal, 12)
            color: Quarix.textPrimary
            selectionColor: Quarix.accentTint
            selectedTextColor: Quarix.textPrimary
            background: null
            Accessible.role: Accessible.EditableText
            Accessible.name: view.accessibleName
            Accessible.description: text
            Accessible.readOnly: true

            GroupedLines { target: output; text: view.text }
            SelectionRedraw { target: output }
            SelectionAutoScroll { target: output }
        }
    }
}
