import QtQuick
import QtQuick.Controls
import Vantrel

// A modal sheet over the window: centred in the window's overlay below the error banner, at least
// `minimumWidth` × `minimumHeight`, never taller or wider than the window allows, its content
// scrolling inside it. The scrolling area is a Tab stop of its own, so that a sheet of text alone
// reads by keyboard: with the focus, Up and Down scroll it by a line, Page Up and Page Down by a
// screen, Home and End to its ends. However it was opened, the sheet gives its area the focus as
// soon as it shows, so that those keys work at once and Tab starts from its top; the ring follows
// the keys: a sheet the keys opened shows it at once, one a click opened at the first key.
// Its own close control (call dismiss()), Escape and a click outside all end it the same way:
// `closed` is emitted once, and the opener then empties its selection. Openers hand a sheet a
// plain copy of what it shows, never a delegate's modelData, which dies with the delegate.
Popup {
    id: sheet

    property real minimumWidth: 480
    property real minimumHeight: 320
    // The width the content asks for, margins excluded.
    property real preferredContentWidth: minimumWidth - 48
    // Room kept free between the sheet and the window's edges.
    property real windowMargin: 24
    // The sheet's content, laid out top to bottom in the scrolling area.
    default property alias content: column.data
    property alias contentSpacing: column.spacing
    property alias scrollArea: flickable
    readonly property real cornerRadius: 12

    function dismiss() {
        close()
    }

    parent: Overlay.overlay
    modal: true
    focus: true
    onOpened: KeyboardFocus.give(flickable)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 0

    // The room the window's error banner takes at its top (see ErrorBannerOverlay); a sheet that
    // half covered the banner would hide the error and the sheet's own top alike.
    readonly property real bannerRoom: {
        const window = parent ? parent.Window.window : null
        return window && window.errorBannerRoom > 0 ? window.errorBannerRoom : 0
    }
    readonly property real topLimit: Math.max(windowMargin, bannerRoom + 8)
    readonly property real maximumWidth: parent ? parent.width - 2 * windowMargin : minimumWidth
    readonly property real maximumHeight: parent ? parent.height - topLimit - windowMargin : minimumHeight
    width: Math.min(Math.max(minimumWidth, preferredContentWidth + flickable.leftMargin + flickable.rightMargin),
                    Math.max(maximumWidth, 0))
    height: Math.min(Math.max(minimumHeight, column.implicitHeight + flickable.topMargin + flickable.bottomMargin),
                     Math.max(maximumHeight, 0))
    // Centred in the window, moved down as far as the banner needs.
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round(Math.max(topLimit, (parent.height - height) / 2)) : 0

    Overlay.modal: Rectangle {
        color: Quarix.alpha(Quarix.ink, 0.28)
    }

    background: Rectangle {
        objectName: "sheetBackground"
        color: Quarix.bg
        radius: sheet.cornerRadius
        border.width: 1
        border.color: Quarix.border
    }

    contentItem: Flickable {
        id: flickable
        objectName: "sheetScrollArea"
        clip: true
        contentWidth: width - leftMargin - rightMargin
        contentHeight: column.implicitHeight
        leftMargin: 24
        rightMargin: 24
        topMargin: 24
        bottomMargin: 24
        boundsBehavior: Flickable.StopAtBounds
        activeFocusOnTab: true
        Accessible.role: Accessible.Pane
        Accessible.name: "Sheet content"

        ScrollBar.vertical: ScrollBar {
            objectName: "sheetScrollBar"
            policy: ScrollBar.AlwaysOn
            // A mail can be millions of pixels tall: its handle stays large enough to see and drag.
            minimumSize: Math.min(1, 24 / Math.max(1, height))
            Accessible.name: "Scroll sheet"
        }

        FocusFollower {
            flickable: flickable
            ringRadius: sheet.cornerRadius - Quarix.focusRingWidth
        }

        Column {
            id: column
            width: flickable.contentWidth
            spacing: 16
        }
    }
}
