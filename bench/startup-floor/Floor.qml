import QtQuick

Window {
    objectName: "floorWindow"
    title: "Start-up floor"
    width: 1280
    height: 820
    visible: true
    color: "#f6f5f2"

    Text {
        anchors.centerIn: parent
        text: "Start-up floor"
        font.pixelSize: 24
    }
}
