import QtQuick
import QtTest
import Vantrel
import "Colours.js" as Colours

TestCase {
    id: testCase
    name: "LiveStepRow"
    when: windowShown
    visible: true
    width: 720
    height: 360

    Rectangle {
        id: page
        anchors.fill: parent
        color: Quarix.bg
    }

    Component {
        id: rowComponent
        LiveStepRow {
            x: 20
            width: 680
        }
    }

    function step(state, progress) {
        return { id: "search", title: "3. Search mail", detail: "Searching Gmail \u00B7 1.2s", accent: "llm",
                 state: state, progress: progress || 0 }
    }

    function makeRow(properties) {
        const row = createTemporaryObject(rowComponent, page, properties)
        verify(row)
        return row
    }

    function part(item, name) {
        const found = findChild(item, name)
        verify(found, name)
        return found
    }

    function sameColour(actual, expected, what) {
        verify(Colours.same(actual, expected), what + ": " + actual + " is not " + expected)
    }

    function test_runningAndDoneRowsDiffer() {
        const row = makeRow({ y: 20, step: step("running", 0.35) })
        sameColour(part(row, "stateBar").color, Quarix.signal, "running bar")
        sameColour(part(row, "rowOutline").border.color, Quarix.alpha(Quarix.signal, 0.35), "running outline")
        sameColour(part(row, "statusDotFill").color, Quarix.signal, "running dot")
        verify(part(row, "statusDotGlow").visible, "running glow")
        sameColour(part(row, "statusDotGlow").color, Quarix.alpha(Quarix.signal, 0.55), "glow colour")
        verify(part(row, "stepProgress").visible, "progress while running")
        fuzzyCompare(part(row, "stepProgress").position, 0.35, 0.001)
        sameColour(part(row, "rowShadow").color, Quarix.alpha(Quarix.signal, 0.08), "running shadow")
        compare(part(row, "rowShadow").radius, 6)
        compare(part(row, "rowShadow").verticalOffset, 2)

        row.step = step("done")
        sameColour(part(row, "stateBar").color, Quarix.success, "done bar")
        sameColour(part(row, "rowOutline").border.color, Quarix.border, "done outline")
        sameColour(part(row, "statusDotFill").color, Quarix.success, "done dot")
        verify(!part(row, "statusDotGlow").visible, "no glow when done")
        verify(!part(row, "stepProgress").visible, "no progress when done")
        sameColour(part(row, "rowShadow").color, Quarix.shadowXs.color, "small shadow")
        compare(part(row, "rowShadow").radius, Quarix.shadowXs.radius)
        compare(part(row, "rowShadow").verticalOffset, Quarix.shadowXs.y)
    }

    function test_stateColours_data() {
        return [
            { tag: "pending", state: "pending", colour: Quarix.border },
            { tag: "waiting", state: "waiting", colour: Quarix.warning },
            { tag: "unknown reads as pending", state: "paused", colour: Quarix.border }
        ]
    }

    function test_stateColours(data) {
        const row = makeRow({ step: step(data.state) })
        sameColour(part(row, "stateBar").color, data.colour, "bar")
        sameColour(part(row, "statusDotFill").color, data.colour, "dot")
        verify(!part(row, "statusDotGlow").visible, "glow")
        verify(!part(row, "stepProgress").visible, "progress")
    }

    function test_texts() {
        const row = makeRow({ step: step("done") })
        compare(part(row, "positionText").text, "3")
        compare(part(row, "stepTitle").text, "Search mail")
        compare(part(row, "stepDetail").text, "Searching Gmail \u00B7 1.2s")
        compare(part(row, "stepDuration").text, "1.2s")
        compare(part(row, "roleBadge").word, "LLM")
        compare(part(row, "roleBadgeLabel").font.capitalization, Font.AllUppercase)
        sameColour(part(row, "roleBadge").color, Quarix.alpha(Quarix.signal, 0.1), "badge fill")
    }

    function test_trailingElement_data() {
        const action = () => {}
        return [
            { tag: "label and action", label: "Go to approval", action: action, button: true },
            { tag: "empty label and action", label: "", action: action, button: true },
            { tag: "label without action", label: "Go to approval", action: undefined, button: false },
            { tag: "action without label", label: undefined, action: action, button: false },
            { tag: "neither", label: undefined, action: undefined, button: false }
        ]
    }

    function test_trailingElement(data) {
        const row = makeRow({ step: step("waiting"), actionLabel: data.label, action: data.action })
        compare(part(row, "stepActionButton").visible, data.button)
        compare(part(row, "stepDuration").visible, !data.button)
    }

    function test_buttonRunsTheActionOnce() {
        let calls = 0
        const row = makeRow({ step: step("waiting"), actionLabel: "Go to approval", action: () => { calls += 1 } })
        const button = part(row, "stepActionButton")
        compare(button.text, "Go to approval")
        mouseClick(button)
        compare(calls, 1)
        button.forceActiveFocus()
        keyClick(Qt.Key_Space)
        compare(calls, 2)
    }

    function test_screenshot() {
        makeRow({ y: 20, step: step("running", 0.35) })
        makeRow({ y: 120, step: { id: "b", title: "4. Review", detail: "Waiting for you", accent: "human",
                                  state: "waiting" }, actionLabel: "Go to approval", action: () => {} })
        makeRow({ y: 220, step: { id: "c", title: "1. Initialize runtime", detail: "Ready \u00B7 0.4s",
                                  accent: "deterministic", state: "done" } })
        wait(100)
        const image = grabImage(page)
        image.save(screenshotFolder + "/component-live-step-rows.png")
        // The running row's signal bar stands out from the page.
        verify(!Qt.colorEqual(image.pixel(21, 60), image.pixel(5, 5)), "the rows were drawn")
    }
}
