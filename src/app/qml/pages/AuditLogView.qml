import QtQuick
import Vantrel

// Stands in for the page until it is built: it names itself and shows its subject.
Item {
    objectName: "auditPage"

    Text {
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 32
        text: "Audit Log"
        font: Quarix.font(Quarix.interTight, Font.Bold, 26)
        color: Quarix.textPrimary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
}
