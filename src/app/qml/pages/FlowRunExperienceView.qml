import QtQuick
import Vantrel

// Stands in for the page until it is built: it names itself and shows its subject.
Item {
    objectName: "runPage"
    // The store's selected session (a map of its fields).
    property var session: ({})

    Text {
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 32
        text: parent.session && parent.session.flowName ? parent.session.flowName : "Run"
        font: Quarix.font(Quarix.interTight, Font.Bold, 26)
        color: Quarix.textPrimary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
}
