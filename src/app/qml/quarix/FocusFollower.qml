import QtQuick

// Keeps the item with the keyboard focus in view of a scrolling page: a Tab or an arrow that moves
// the focus into a part of the page scrolled away scrolls that part into view, the focus ring
// included. Focus that a click gives leaves the page where it is. Put one inside the page and set
// `flickable` to the page's scrolling area.
Item {
    id: follower

    property Flickable flickable: null
    // Room kept between the focused item and the view's edges: the ring and a little air.
    property real margin: 12

    readonly property Item focusedItem: Window.activeFocusItem
    onFocusedItemChanged: Qt.callLater(follower.reveal)

    visible: false

    function holds(item) {
        if (!flickable) return false
        for (let up = item; up; up = up.parent)
            if (up === flickable.contentItem) return true
        return false
    }

    function reveal() {
        const item = Window.activeFocusItem
        if (!item || !holds(item) || item.focusReason === Qt.MouseFocusReason) return
        const box = item.mapToItem(flickable.contentItem, 0, 0, item.width, item.height)
        const top = box.y - margin
        const bottom = box.y + box.height + margin
        let y = flickable.contentY
        if (top < y || bottom - top > flickable.height) y = top
        else if (bottom > y + flickable.height) y = bottom - flickable.height
        const lowest = flickable.originY - flickable.topMargin
        const highest = flickable.originY + flickable.contentHeight + flickable.bottomMargin - flickable.height
        flickable.contentY = Math.max(lowest, Math.min(Math.max(lowest, highest), y))
    }
}
