import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vantrel

// The application's button: a variant ("primary", "accent", "secondary", "ghost", "danger") and a
// size ("sm", "md", "lg"). A disabled button keeps its look; only hover and press change it. With
// `symbol` set (a system symbol name) and no text, the label is that symbol: give such a button an
// Accessible.name. With `leadingSymbol` set as well as text, that symbol stands before the text.
Button {
    id: control

    property string variant: "primary"
    property string size: "md"
    property string symbol: ""
    property string leadingSymbol: ""
    // The square an icon button fills.
    property real symbolFrame: 28
    readonly property bool iconOnly: symbol !== "" && text === ""
    // A danger button stops, removes or rejects something: the focus never comes to it unasked
    // (see KeyboardFocus).
    readonly property bool destructive: variant === "danger"

    readonly property var metrics: ({
        sm: { fontSize: 12, vertical: 5, horizontal: 10, radius: 4 },
        md: { fontSize: 14, vertical: 8, horizontal: 14, radius: 6 },
        lg: { fontSize: 16, vertical: 11, horizontal: 18, radius: 8 }
    })[size] || ({ fontSize: 14, vertical: 8, horizontal: 14, radius: 6 })

    readonly property color labelColor: {
        switch (variant) {
        case "primary":
        case "accent": return Quarix.paper
        case "ghost": return Quarix.textMuted
        case "danger": return Quarix.danger
        default: return Quarix.textPrimary
        }
    }
    readonly property color fillColor: {
        switch (variant) {
        case "primary": return hovered ? Quarix.withOpacity(Quarix.ink, 0.86) : Quarix.ink
        case "accent": return hovered ? Quarix.withOpacity(Quarix.signal, 0.86) : Quarix.signal
        case "danger": return hovered ? Quarix.withOpacity(Quarix.danger, 0.06) : "transparent"
        default: return hovered ? Quarix.border : "transparent"
        }
    }
    readonly property color borderColor: {
        switch (variant) {
        case "secondary": return Quarix.borderStrong
        case "danger": return Quarix.withOpacity(Quarix.danger, 0.3)
        default: return "transparent"
        }
    }

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    topPadding: iconOnly ? 0 : metrics.vertical
    bottomPadding: iconOnly ? 0 : metrics.vertical
    leftPadding: iconOnly ? 0 : metrics.horizontal
    rightPadding: iconOnly ? 0 : metrics.horizontal
    font: Quarix.font(Quarix.interTight, Font.Normal, metrics.fontSize)

    opacity: down ? 0.78 : 1
    Behavior on opacity {
        NumberAnimation { duration: Quarix.motionFastDuration; easing.type: Quarix.motionFastEasing }
    }

    Accessible.role: Accessible.Button
    Accessible.name: text

    // Enter presses as Space does.
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    contentItem: Item {
        implicitWidth: labelRow.implicitWidth
        implicitHeight: labelRow.implicitHeight

        RowLayout {
            id: labelRow
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width)
            spacing: 6

            Text {
                objectName: "leadingSymbol"
                visible: control.leadingSymbol !== "" && !control.iconOnly
                text: visible ? Quarix.glyph(control.leadingSymbol) : ""
                font: Qt.font({ family: Quarix.icons, pixelSize: control.metrics.fontSize + 2 })
                color: control.labelColor
                Accessible.ignored: true
            }
            Text {
                objectName: "label"
                Layout.fillWidth: true
                text: control.iconOnly ? Quarix.glyph(control.symbol) : control.text
                font: control.iconOnly
                      ? Qt.font({ family: Quarix.icons, pixelSize: control.metrics.fontSize + 2 })
                      : control.font
                color: control.labelColor
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                Accessible.ignored: true
            }
        }
    }

    background: Item {
        objectName: "background"
        implicitWidth: control.iconOnly ? control.symbolFrame : 0
        implicitHeight: control.iconOnly ? control.symbolFrame : 0

        Rectangle {
            objectName: "fill"
            anchors.fill: parent
            radius: control.metrics.radius
            color: control.fillColor
            Behavior on color {
                ColorAnimation { duration: Quarix.motionFastDuration; easing.type: Quarix.motionFastEasing }
            }
        }
        // The stroke is centred on the outline: half of it lies outside the fill.
        Rectangle {
            objectName: "stroke"
            anchors.fill: parent
            anchors.margins: -0.5
            radius: control.metrics.radius + 0.5
            color: "transparent"
            border.width: 1
            border.color: control.borderColor
        }
        FocusRing {
            objectName: "focusRing"
            shown: control.activeFocus
            controlRadius: control.metrics.radius
        }
    }
}
