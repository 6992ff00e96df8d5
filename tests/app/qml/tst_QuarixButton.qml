import QtQuick
import QtTest
import Vantrel
import "Colours.js" as Colours

TestCase {
    id: testCase
    name: "QuarixButton"
    when: windowShown
    visible: true
    width: 480
    height: 240

    Rectangle {
        id: page
        anchors.fill: parent
        color: Quarix.bg
    }

    Component {
        id: buttonComponent
        QuarixButton {
            x: 40
            y: 40
            text: "Run now"
        }
    }

    Component {
        id: spyComponent
        SignalSpy { signalName: "clicked" }
    }

    function makeButton(properties) {
        const button = createTemporaryObject(buttonComponent, page, properties)
        verify(button)
        return button
    }

    function part(button, name) {
        const item = findChild(button, name)
        verify(item, name)
        return item
    }

    function sameColour(actual, expected) {
        return Colours.same(actual, expected)
    }

    // A colour named as a token, with an optional opacity: "ink", "signal@0.86", "clear". Rows of
    // test data carry names, since colours lose precision on their way through a data row.
    function colour(name) {
        if (name === "clear")
            return Qt.rgba(0, 0, 0, 0)
        const parts = name.split("@")
        return parts.length > 1 ? Quarix.withOpacity(Quarix[parts[0]], Number(parts[1])) : Quarix[parts[0]]
    }

    function test_look_data() {
        const rows = [
            { variant: "primary", rest: "ink", hover: "ink@0.86", border: "clear", label: "paper" },
            { variant: "accent", rest: "signal", hover: "signal@0.86", border: "clear", label: "paper" },
            { variant: "secondary", rest: "clear", hover: "border", border: "borderStrong", label: "textPrimary" },
            { variant: "ghost", rest: "clear", hover: "border", border: "clear", label: "textMuted" },
            { variant: "danger", rest: "clear", hover: "danger@0.06", border: "danger@0.3", label: "danger" }
        ]
        const cases = []
        for (const row of rows) {
            cases.push({ tag: row.variant + " at rest", variant: row.variant, state: "rest", fill: row.rest,
                         border: row.border, label: row.label, opacity: 1 })
            cases.push({ tag: row.variant + " hovered", variant: row.variant, state: "hover", fill: row.hover,
                         border: row.border, label: row.label, opacity: 1 })
            cases.push({ tag: row.variant + " pressed", variant: row.variant, state: "pressed", fill: row.hover,
                         border: row.border, label: row.label, opacity: 0.78 })
        }
        return cases
    }

    function test_look(data) {
        const button = makeButton({ variant: data.variant })
        mouseMove(page, 5, 5)
        if (data.state === "hover" || data.state === "pressed")
            mouseMove(button, button.width / 2, button.height / 2)
        if (data.state === "pressed")
            mousePress(button, button.width / 2, button.height / 2)

        const fill = part(button, "fill")
        tryVerify(() => sameColour(fill.color, colour(data.fill)), stateTimeout, "fill " + fill.color)
        verify(sameColour(part(button, "stroke").border.color, colour(data.border)), "border")
        verify(sameColour(part(button, "label").color, colour(data.label)), "label")
        tryCompare(button, "opacity", data.opacity, stateTimeout)

        if (data.state === "pressed") {
            mouseRelease(button, button.width / 2, button.height / 2)
            tryCompare(button, "opacity", 1, stateTimeout)
        }
    }

    function test_sizes_data() {
        return [
            { tag: "sm", size: "sm", pixelSize: 12, vertical: 5, horizontal: 10, radius: 4 },
            { tag: "md", size: "md", pixelSize: 14, vertical: 8, horizontal: 14, radius: 6 },
            { tag: "lg", size: "lg", pixelSize: 16, vertical: 11, horizontal: 18, radius: 8 }
        ]
    }

    function test_sizes(data) {
        const button = makeButton({ size: data.size })
        compare(part(button, "label").font.pixelSize, data.pixelSize)
        compare(part(button, "label").font.family, Quarix.interTight)
        compare(button.topPadding, data.vertical)
        compare(button.bottomPadding, data.vertical)
        compare(button.leftPadding, data.horizontal)
        compare(button.rightPadding, data.horizontal)
        compare(part(button, "fill").radius, data.radius)
        compare(button.implicitHeight, part(button, "label").implicitHeight + 2 * data.vertical)
    }

    function test_disabledLooksEnabled() {
        for (const variant of ["primary", "accent", "secondary", "ghost", "danger"]) {
            const enabled = makeButton({ variant: variant })
            const disabled = makeButton({ variant: variant, enabled: false, y: 120 })
            verify(sameColour(part(disabled, "fill").color, part(enabled, "fill").color), variant)
            verify(sameColour(part(disabled, "stroke").border.color, part(enabled, "stroke").border.color), variant)
            verify(sameColour(part(disabled, "label").color, part(enabled, "label").color), variant)
            compare(disabled.opacity, enabled.opacity, variant)
        }
    }

    function test_keyboard() {
        const first = makeButton({ text: "First", objectName: "first" })
        const second = makeButton({ text: "Second", x: 200 })
        const clicks = createTemporaryObject(spyComponent, testCase, { target: second })
        verify(!part(first, "focusRing").visible)

        first.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Tab)
        verify(second.activeFocus)
        verify(part(second, "focusRing").visible)
        verify(!part(first, "focusRing").visible)
        compare(part(second, "focusRing").border.width, 2)
        verify(sameColour(part(second, "focusRing").border.color, Quarix.signal))

        keyClick(Qt.Key_Space)
        compare(clicks.count, 1)
        keyClick(Qt.Key_Return)
        compare(clicks.count, 2)
        keyClick(Qt.Key_Enter)
        compare(clicks.count, 3)
        compare(second.Accessible.name, "Second")

        // A click gives focus without the ring: the ring is for the keyboard.
        mouseClick(first)
        verify(!part(first, "focusRing").visible)
    }

    function test_iconButton() {
        const button = makeButton({ text: "", symbol: "folder", variant: "secondary", size: "sm" })
        button.Accessible.name = "Pick a folder"
        compare(button.width, 28)
        compare(button.height, 28)
        compare(part(button, "label").text, Quarix.glyph("folder"))
        compare(part(button, "label").font.family, Quarix.icons)
    }

    function test_zScreenshot() {
        const variants = ["primary", "accent", "secondary", "ghost", "danger"]
        for (let i = 0; i < variants.length; ++i)
            makeButton({ variant: variants[i], text: variants[i], x: 20 + i * 90, y: 100 })
        mouseMove(page, 5, 5)
        wait(200)
        const image = grabImage(page)
        image.save(screenshotFolder + "/component-buttons.png")
        verify(!sameColour(image.pixel(40, 110), image.pixel(5, 5)))
    }
}
