import QtQuick
import Vantrel

// A status word in a coloured capsule. The tone comes from the whole, exact word (ComponentRules),
// so producers choose a status's colour by choosing its words. Shown in capitals; the text is kept.
Rectangle {
    id: badge

    property string status
    readonly property string tone: ComponentRules.statusTone(status)
    readonly property color foreground: tone === "success" ? Quarix.success
                                      : tone === "warning" ? Quarix.warning
                                      : tone === "danger" ? Quarix.danger
                                      : Quarix.textMuted

    implicitWidth: label.implicitWidth + 2 * Quarix.statusBadgeInset
    implicitHeight: label.implicitHeight + 8
    radius: height / 2
    color: Quarix.withOpacity(foreground, tone === "warning" ? 0.14 : 0.12)

    Accessible.role: Accessible.StaticText
    Accessible.name: status
    Accessible.ignored: status === ""

    Text {
        id: label
        objectName: "badgeText"
        anchors.centerIn: parent
        text: badge.status
        font: Quarix.statusBadgeFont
        color: badge.foreground
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }
}
