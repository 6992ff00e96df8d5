import QtQuick
import QtQuick.Layouts
import Vantrel

// The hairline between neighbouring rows of a settings section.
Rectangle {
    objectName: "rowDivider"
    Layout.fillWidth: true
    Layout.preferredHeight: 1
    color: Quarix.withOpacity(Quarix.border, 0.6)
    Accessible.ignored: true
}
