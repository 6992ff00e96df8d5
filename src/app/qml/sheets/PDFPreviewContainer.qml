import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import Vantrel

// The pages of a PDF file, one below the other, each as wide as the view: a continuous, lazily
// drawn list. Pages are rendered off the GUI thread at the view's width in device pixels; a page
// scrolled away before its turn is never rendered, and one that cannot be rendered in time says
// so. A file that cannot be shown leaves the view empty, without a message.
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
        // A Tab stop of its own, scrolled by Up, Down, Page Up, Page Down, Home and End like the
        // sheet around it: the pages have no controls to take the focus.
        activeFocusOnTab: true
        Accessible.role: Accessible.List
        Accessible.name: "Attachment pages"

        FocusFollower {
            flickable: pages
        }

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
                id: pageImage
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

            // A page that cannot be drawn, broken or too costly, says so on its paper.
            Text {
                objectName: "pdfPageUnrenderable" + page.index
                anchors.centerIn: parent
                visible: pageImage.status === Image.Error
                text: "Can't render this page"
                font: Quarix.font(Quarix.interTight, Font.DemiBold, 13)
                color: Quarix.textMuted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
