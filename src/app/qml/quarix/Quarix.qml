pragma Singleton
import QtQuick
import Vantrel

// The design tokens: every colour, shadow, motion and font on screen comes from here.
QtObject {
    // Colours, from exact sRGB components; "ink at 0.62" is ink with its opacity set to 0.62.
    readonly property color ink: Qt.rgba(0.039, 0.039, 0.039, 1)
    readonly property color paper: Qt.rgba(0.961, 0.949, 0.918, 1)
    readonly property color signal: Qt.rgba(1.0, 0.302, 0.122, 1)
    readonly property color bg: Qt.rgba(0.961, 0.949, 0.918, 1)
    readonly property color bgRaised: Qt.rgba(1, 1, 1, 1)
    readonly property color bgSunken: Qt.rgba(0.973, 0.961, 0.933, 1)
    readonly property color textPrimary: Qt.rgba(0.039, 0.039, 0.039, 1)
    readonly property color textMuted: alpha(ink, 0.62)
    readonly property color textFaint: alpha(ink, 0.38)
    readonly property color border: alpha(ink, 0.10)
    readonly property color borderStrong: alpha(ink, 0.22)
    readonly property color accentTint: alpha(signal, 0.12)
    readonly property color success: Qt.rgba(0.18, 0.49, 0.196, 1)
    readonly property color warning: Qt.rgba(0.784, 0.42, 0.0, 1)
    readonly property color danger: Qt.rgba(0.761, 0.18, 0.18, 1)
    readonly property color info: Qt.rgba(0.18, 0.38, 0.62, 1)
    // The platform's orange, for advice that is not yet a failure.
    readonly property color systemOrange: Qt.rgba(1.0, 0.584, 0.0, 1)

    // The colour `c` with its opacity set to `a`.
    function alpha(c: color, a: real): color {
        return Qt.rgba(c.r, c.g, c.b, a)
    }

    // The colour `c` drawn at opacity `factor`: its own opacity times the factor ("muted at 0.12").
    function withOpacity(c: color, factor: real): color {
        return Qt.rgba(c.r, c.g, c.b, c.a * factor)
    }

    // Shadows: colour, blur radius and offset, in points.
    readonly property QtObject shadowXs: QtObject {
        readonly property color color: Qt.rgba(0, 0, 0, 0.06)
        readonly property real radius: 1
        readonly property real x: 0
        readonly property real y: 1
    }
    readonly property QtObject shadowMd: QtObject {
        readonly property color color: Qt.rgba(0, 0, 0, 0.08)
        readonly property real radius: 6
        readonly property real x: 0
        readonly property real y: 4
    }

    // Motion: hover and press changes ease out over 0.12 s.
    readonly property int motionFastDuration: 120
    readonly property int motionFastEasing: Easing.OutQuad

    // The keyboard focus ring around a control.
    readonly property real focusRingWidth: 2

    // Families; a text sets family, weight (through faceWeight) and pixel size.
    readonly property string interTight: QuarixSupport.interTightFamily
    readonly property string inter: QuarixSupport.interFamily
    readonly property string mono: QuarixSupport.monoFamily
    readonly property string icons: QuarixSupport.iconFamily

    // The weight to set so that the face the design names is the one drawn.
    function faceWeight(family: string, weight: int): int {
        return QuarixSupport.faceWeight(family, weight)
    }

    // A font of one of the three families at a weight (Font.Medium …) and a size in pixels.
    function font(family: string, weight: int, pixelSize: real): font {
        return Qt.font({ family: family, weight: faceWeight(family, weight), pixelSize: pixelSize })
    }

    // The text that draws a system symbol name in the icon font.
    function glyph(name: string): string {
        return QuarixSupport.glyph(name)
    }

    // Text styles.
    // The fonts of list rows, made once here: a row that called font() for each of its texts
    // would build every font again for each row a list makes.
    readonly property font rowSymbolFont: Qt.font({ family: icons, pixelSize: 18 })
    readonly property font rowChevronFont: Qt.font({ family: icons, pixelSize: 14 })
    readonly property font rowTimestampFont: font(mono, Font.Normal, 11)
    readonly property font rowTextFont: font(inter, Font.Normal, 13)
    readonly property font metricLabelFont: font(mono, Font.Normal, 10)
    readonly property font metricValueFont: font(interTight, Font.DemiBold, 13)
    readonly property font statusBadgeFont: Qt.font({
        family: mono,
        weight: faceWeight(mono, Font.DemiBold),
        pixelSize: 11,
        capitalization: Font.AllUppercase
    })
    // A status badge's text is inset by this much on either side.
    readonly property real statusBadgeInset: 8
    readonly property FontMetrics statusBadgeMetrics: FontMetrics {
        font: statusBadgeFont
    }
    // The width of a badge that holds the widest of `statuses`: rows keep this much room for their
    // badge, so that what stands beside it does not move with the word.
    function statusBadgeWidth(statuses) {
        let widest = 0
        for (const status of statuses) widest = Math.max(widest, statusBadgeMetrics.advanceWidth(status.toUpperCase()))
        return Math.ceil(widest) + 2 * statusBadgeInset
    }
    // Made once: every run row keeps this room for its status.
    readonly property real runStatusBadgeWidth: statusBadgeWidth(ComponentRules.runStatuses)
    readonly property font eyebrowFont: Qt.font({
        family: mono,
        weight: faceWeight(mono, Font.Medium),
        pixelSize: 11,
        letterSpacing: 1.5,
        capitalization: Font.AllUppercase
    })
}
