import QtQuick
import Vantrel

// Stands in for the page until it is built: it names itself and shows its subject.
Item {
    objectName: "flowsPage"

    Text {
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 32
        text: "Flows"
        font: Quarix.font(Quarix.interTight, Font.Bold, 26)
        color: Quarix.textPrimary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
}
