import QtQuick
import Vantrel

// Keeps the keyboard focus in view of a scrolling page or sheet, as desktop toolkits do, lets
// Page Up, Page Down, Home and End scroll it when the focused control leaves them unused, and gives
// it the keys after a click on no control in it (see FocusScroller). Declare one in the page and
// set `flickable` to its scrolling area: a Flickable, a ListView or a ScrollView's contentItem. It
// is no item, so a ScrollView still sizes itself by its one content item. On a list that walks its
// rows by its own keys, set `ownKeys`: the list keeps them, and rings its current row itself.
FocusScroller {
    id: follower

    pointerInUse: KeyboardFocus.pointerInUse

    // The corner of the ring the area shows while it holds the focus itself.
    property real ringRadius: 0

    // Inside the area's edge, where a clip leaves it, and still while the content scrolls. A list
    // rings its current row instead, while it has one.
    readonly property FocusRing ring: FocusRing {
        objectName: "scrollAreaFocusRing"
        parent: follower.flickable
        anchors.margins: Quarix.focusRingWidth
        radius: follower.ringRadius
        shown: follower.flickable !== null && Window.activeFocusItem === follower.flickable &&
               (!follower.ownKeys || !follower.flickable.currentItem)
    }
}
