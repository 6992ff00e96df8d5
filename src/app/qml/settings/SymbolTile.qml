import QtQuick
import Vantrel

// The icon of a settings card: a system symbol in signal colour on a sunken 44 × 44 tile.
Rectangle {
    property string symbol

    implicitWidth: 44
    implicitHeight: 44
    radius: 8
    color: Quarix.bgSunken
    Accessible.ignored: true

    Text {
        objectName: "symbolGlyph"
        anchors.centerIn: parent
        text: Quarix.glyph(parent.symbol)
        font.family: Quarix.icons
        font.pixelSize: 18
        color: Quarix.signal
        Accessible.ignored: true
    }
}
