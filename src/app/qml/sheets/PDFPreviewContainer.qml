import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import Vantrel

// The pages of a PDF file, one below the other, each as wide as the view: a continuous, lazily
// drawn list. Pages are rendered off the GUI thread at the view's width in device pixels; a page
// scrolled away before its turn is never rendered. A file that cannot be shown leaves the view
// empty, without a message.
Item {
    id: container

    property string path: ""
    readonly property alias document: document
    readonly property alias pageList: pages

    PdfPreviewDocument {
        id: document
        path: container.path
    }

    Rectangle {
        anchors.fill: parent
        color: Quarix.bgSunken
    }

    ListView {
        id: pages
        objectName: "pdfPageList"
        anchors.fill: parent
        clip: true
        spacing: 8
        boundsBehavior: Flickable.StopAtBounds
        model: document.pageCount
        Accessible.role: Accessible.List
        Accessible.name: "Attachment pages"

        ScrollBar.vertical: ScrollBar {
            objectName: "pdfScrollBar"
            policy: ScrollBar.AsNeeded
            Accessible.name: "Scroll attachment pages"
        }

        delegate: Rectangle {
            id: page
            required property int index
            width: ListView.view.width
            height: Math.round(width * document.pageAspect(index))
            // The paper shows while the page is being drawn.
            color: "white"

            Image {
                objectName: "pdfPage" + page.index
                anchors.fill: parent
                cache: false
                fillMode: Image.Stretch
                readonly property int pixelWidth: Math.round(page.width * Screen.devicePixelRatio)
                source: document.token !== "" && pixelWidth > 0
                        ? "image://vantrelpdf/" + document.token + "/" + page.index + "/" + pixelWidth
                        : ""
                Accessible.role: Accessible.Graphic
                Accessible.name: "Page " + (page.index + 1)
            }
        }
    }
}
