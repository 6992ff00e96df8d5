import QtQuick
import Vantrel

// A small upper-case label: JetBrains Mono Medium 11, tracked 1.5, muted.
Text {
    font: Quarix.eyebrowFont
    color: Quarix.textMuted
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
