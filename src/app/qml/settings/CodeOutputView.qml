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

        // The text is a Tab stop, to be read and selected by keyboard; the ring goes round the box.
        // A plain text rather than a TextArea: in a scroll view a TextArea scrolls to keep its cursor
        // clear of its padding, and a drag then scrolled the log at every move inside the box.
        SelectableText {
            id: output
            objectName: "codeOutputText"
            width: scroller.availableWidth
            // Below a short text the box takes the click too.
            height: Math.max(implicitHeight, scroller.availableHeight)
            plainText: view.text
            activeFocusOnTab: true
            selectByKeyboard: true
            ringAround: view
            ringRadius: view.radius
            padding: 11
            font: Quarix.font(Quarix.mono, Font.Normal, 12)
            color: Quarix.textPrimary
            Accessible.role: Accessible.EditableText
            Accessible.name: view.accessibleName
            Accessible.description: text
        }
    }
}
