import QtQuick
import Vantrel

// The banner of the store's error line along the top of a column: 24 from the sides, 8 from the
// top, at most 760 wide and centred. It moves in from the top with a fade while the store holds a
// message, and out again when the message is cleared, in whichever window that happens.
Item {
    id: overlay

    readonly property bool showsError: Store.lastErrorMessage.length > 0
    // The last message, kept while the banner moves out.
    property string shownMessage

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
        onDismiss: Store.lastErrorMessage = ""

        Behavior on y {
            NumberAnimation { duration: 180; easing.type: Easing.InOutQuad }
        }
        Behavior on opacity {
            NumberAnimation { duration: 180; easing.type: Easing.InOutQuad }
        }
    }
}
