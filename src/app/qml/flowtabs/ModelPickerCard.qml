import QtQuick
import QtQuick.Layouts
import Vantrel

// The outlined card that holds a picker's rows: raised while its choices can be used, sunken
// otherwise.
Rectangle {
    id: card

    property bool raised: true
    default property alias rows: column.data

    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 16
    color: raised ? Quarix.bgRaised : Quarix.bgSunken
    radius: 8
    border.width: 1
    border.color: Quarix.border
    clip: true

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 0
    }
}
