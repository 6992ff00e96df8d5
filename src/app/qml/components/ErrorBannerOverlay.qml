import QtQuick
import Vantrel

// The banner of the store's error line along the top of a column: 24 from the sides, 8 from the
// top, at most 760 wide and centred. It moves in from the top with a fade while the store holds a
// message, and out again when the message is cleared, in whichever window that happens.
// It draws over its column, so what shares the column keeps `reservedHeight` free at its top:
// the banner hides nothing a person came to read, and sheets open below it.
Item {
    id: overlay

    readonly property bool showsError: Store.lastErrorMessage.length > 0
    // The last message, kept while the banner moves out.
    property string shownMessage
    // The banner's bottom as it stands, and 8 of air under it; 0 while it is away. It follows the
    // banner as it moves, so the content under it moves in step rather than jumping.
    readonly property real reservedHeight: Math.max(0, banner.y + banner.height + 8)
    // What the banner lies over. The close button takes the banner away with it, and the focus it
    // held goes on to the first control of this.
    property Item content: null

    anchors.left: parent.left
    anchors.right: parent.right
    anchors.top: parent.top
    height: banner.height + 8
    z: 100

    Component.onCompleted: shownMessage = Store.lastErrorMessage

    Connections {
        target: Store
        function onLastErrorMessageChanged() {
            if (Store.lastErrorMessage.length > 0)
                overlay.shownMessage = Store.lastErrorMessage
        }
    }

    ErrorBanner {
        id: banner
        objectName: "errorBanner"
        width: Math.max(0, Math.min(760, overlay.width - 48))
        height: implicitHeight
        x: (overlay.width - width) / 2
        y: overlay.showsError ? 8 : -height - 8
        opacity: overlay.showsError ? 1 : 0
        visible: opacity > 0
        message: overlay.shownMessage
        onDismiss: {
            const hadFocus = banner.closeButtonFocused
            Store.lastErrorMessage = ""
            if (hadFocus) KeyboardFocus.giveFirstUnder(overlay.content)
        }

        Behavior on y {
            NumberAnimation { duration: 180; easing.type: Easing.InOutQuad }
        }
        Behavior on opacity {
            NumberAnimation { duration: 180; easing.type: Easing.InOutQuad }
        }
    }
}
