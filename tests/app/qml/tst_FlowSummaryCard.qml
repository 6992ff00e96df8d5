import QtQuick
import QtTest
import Vantrel

TestCase {
    id: testCase
    name: "FlowSummaryCard"
    when: windowShown
    visible: true
    width: 760
    height: 260

    Rectangle {
        id: page
        anchors.fill: parent
        color: Quarix.bg
    }

    Component {
        id: cardComponent
        FlowSummaryCard {
            x: 20
            y: 20
            width: 720
        }
    }

    function flow(fields) {
        const base = {
            id: "receipts-to-folder-v1", name: "Receipts to folder", version: "1.2.0",
            description: "Files the month's receipts from Gmail into a dated folder.", symbol: "doc.text",
            statusLabel: "Ready", lastRun: "2025-03-01 09:30", nextRun: "Not scheduled",
            totalMinutesSaved: 125, requiresNetwork: true, isRunnable: true,
            folderSettings: [ { title: "Statement", kind: "file", allowedExtensions: ["pdf"] } ]
        }
        return Object.assign(base, fields || {})
    }

    function makeCard(properties) {
        const card = createTemporaryObject(cardComponent, page, properties)
        verify(card)
        return card
    }

    function part(item, name) {
        const found = findChild(item, name)
        verify(found, name)
        return found
    }

    function test_showsTheWorkflow() {
        const card = makeCard({ flow: flow() })
        compare(part(card, "flowName").text, "Receipts to folder")
        compare(part(card, "flowIdentity").text, "receipts-to-folder-v1 \u00B7 v1.2.0")
        compare(part(card, "flowStatusBadge").status, "Ready")
        compare(part(part(card, "lastRunPill"), "flowMetaPillValue").text, "2025-03-01 09:30")
        compare(part(part(card, "minutesSavedPill"), "flowMetaPillValue").text, "125 min")
        compare(part(part(card, "nextRunPill"), "flowMetaPillLabel").text, "Next run")
        compare(part(card, "viewButton").text, "View")
        compare(part(card, "runNowButton").text, "Run now")
    }

    function test_minutesAndNetworkBadge_data() {
        return [
            { tag: "no minutes, offline", minutes: 0, network: false, text: "0 min" },
            { tag: "minutes, online", minutes: 7, network: true, text: "7 min" }
        ]
    }

    function test_minutesAndNetworkBadge(data) {
        const card = makeCard({ flow: flow({ totalMinutesSaved: data.minutes, requiresNetwork: data.network }) })
        compare(part(part(card, "minutesSavedPill"), "flowMetaPillValue").text, data.text)
        compare(part(card, "flowNetworkBadge").visible, data.network)
        compare(part(card, "networkBadgeLabel").text, "Online required")
    }

    function test_buttons_data() {
        return [
            { tag: "runnable", runnable: true },
            { tag: "not runnable", runnable: false }
        ]
    }

    function test_buttons(data) {
        let opened = 0, runs = 0
        const card = makeCard({ flow: flow({ isRunnable: data.runnable }),
                                open: () => { opened += 1 }, run: () => { runs += 1 } })
        const view = part(card, "viewButton"), runNow = part(card, "runNowButton")
        verify(view.enabled, "View is always enabled")
        compare(runNow.enabled, data.runnable)
        mouseClick(view)
        mouseClick(runNow)
        compare(opened, 1)
        compare(runs, data.runnable ? 1 : 0)
    }

    function test_keyboardReachesBothButtons() {
        let opened = 0, runs = 0
        const card = makeCard({ flow: flow(), open: () => { opened += 1 }, run: () => { runs += 1 } })
        const view = part(card, "viewButton"), runNow = part(card, "runNowButton")
        view.forceActiveFocus()
        verify(view.activeFocus)
        keyClick(Qt.Key_Space)
        keyClick(Qt.Key_Tab)
        verify(runNow.activeFocus, "Tab moves from View to Run now")
        keyClick(Qt.Key_Space)
        compare(opened, 1)
        compare(runs, 1)
        compare(view.Accessible.name, "View Receipts to folder")
        compare(runNow.Accessible.name, "Run Receipts to folder now")
    }

    function test_whoTakesDrops_data() {
        const handler = (url) => {}
        return [
            { tag: "runnable with a file setting and a handler", fields: {}, handler: handler, accepts: true },
            { tag: "not runnable", fields: { isRunnable: false }, handler: handler, accepts: false },
            { tag: "no file setting", fields: { folderSettings: [ { title: "Out", kind: "output" } ] },
              handler: handler, accepts: false },
            { tag: "no handler", fields: {}, handler: undefined, accepts: false }
        ]
    }

    function test_whoTakesDrops(data) {
        const card = makeCard({ flow: flow(data.fields), runWithInputFileURL: data.handler })
        compare(card.acceptsRuntimeInputDrop, data.accepts)
        compare(card.isInputFileDropTargeted, false)
        verify(!part(card, "dropHighlight").visible)
    }

    function test_screenshot() {
        makeCard({ flow: flow() })
        wait(100)
        const image = grabImage(page)
        image.save(screenshotFolder + "/component-flow-summary-card.png")
        verify(!Qt.colorEqual(image.pixel(60, 60), image.pixel(5, 5)), "the card was drawn")
    }
}
