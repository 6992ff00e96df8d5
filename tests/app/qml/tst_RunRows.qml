import QtQuick
import QtTest
import Vantrel

TestCase {
    id: testCase
    name: "RunRows"
    when: windowShown
    visible: true
    width: 900
    height: 300

    Rectangle {
        id: page
        anchors.fill: parent
        color: Quarix.bgRaised
    }

    readonly property var sampleRun: ({
        timestamp: "2024-03-04 09:30", trigger: "Manual", outputSummary: "12 files",
        minutesSaved: 125, llmCost: "$0.42", status: "Success"
    })
    readonly property var sampleEntry: ({
        symbol: "tray.full", flowName: "Receipts to Folder", timestamp: "2024-03-04 09:30", trigger: "Schedule",
        output: "12 files", minutesSaved: 0, llmCost: "$0.42", duration: "28.4s", status: "Rejected"
    })

    Component {
        id: runComponent
        RunRecordRow { x: 10; y: 10; width: 860 }
    }
    Component {
        id: auditComponent
        AuditRow { x: 10; y: 100; width: 860 }
    }
    // The audit page wraps each row in a plain button; a MouseArea plays that part here.
    Component {
        id: wrappedAuditComponent
        MouseArea {
            property alias row: wrapped
            x: 10
            y: 100
            width: 860
            height: wrapped.implicitHeight
            AuditRow {
                id: wrapped
                anchors.fill: parent
                showsDisclosure: true
            }
        }
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    function withFields(base, changes) {
        const copy = Object.assign({}, base)
        return Object.assign(copy, changes)
    }

    function metricValue(row, name) {
        return findChild(findChild(row, name), "metricValue").text
    }

    function test_runRowMinutes_data() {
        return [
            { tag: "0", minutes: 0, text: "0 min" },
            { tag: "125", minutes: 125, text: "125 min" }
        ]
    }

    function test_runRowMinutes(data) {
        const row = createTemporaryObject(runComponent, page, { run: withFields(sampleRun, { minutesSaved: data.minutes }) })
        compare(metricValue(row, "savedMetric"), data.text)
        compare(metricValue(row, "outputMetric"), "12 files")
        compare(metricValue(row, "llmMetric"), "$0.42")
        compare(findChild(row, "runTimestamp").text, "2024-03-04 09:30")
        compare(findChild(row, "runTrigger").text, "Manual")
        compare(findChild(row, "runStatus").tone, "success")
        compare(findChild(row, "durationMetric"), null)
        compare(findChild(row, "disclosureChevron"), null)
    }

    function test_auditRowShowsFourMetricsAndItsStatus() {
        const row = createTemporaryObject(auditComponent, page, { entry: sampleEntry })
        compare(metricValue(row, "outputMetric"), "12 files")
        compare(metricValue(row, "savedMetric"), "0 min")
        compare(metricValue(row, "llmMetric"), "$0.42")
        compare(metricValue(row, "durationMetric"), "28.4s")
        compare(findChild(row, "auditFlowLine").text, "Receipts to Folder \u00B7 Schedule")
        compare(findChild(row, "auditTimestamp").text, "2024-03-04 09:30")
        compare(findChild(row, "auditStatus").tone, "warning")
        compare(findChild(row, "auditSymbol").text, Quarix.glyph("tray.full"))
    }

    function test_auditRowElidesALongFlowLine() {
        const row = createTemporaryObject(auditComponent, page, {
            width: 700,
            entry: withFields(sampleEntry, { flowName: "A workflow whose name goes on and on well past the room it has" })
        })
        const line = findChild(row, "auditFlowLine")
        verify(line.truncated)
        compare(line.lineCount, 1)
        compare(line.maximumLineCount, 1)
    }

    function test_theChevronTakesNoRoomUnlessShown() {
        const plain = createTemporaryObject(auditComponent, page, { entry: sampleEntry })
        const chevron = findChild(plain, "disclosureChevron")
        verify(!chevron.visible)
        const status = findChild(plain, "auditStatus")
        // The status sits at the trailing inset: nothing follows it.
        compare(status.mapToItem(plain, status.width, 0).x, plain.width - 18)

        const disclosed = createTemporaryObject(auditComponent, page, { entry: sampleEntry, showsDisclosure: true, y: 180 })
        const shown = findChild(disclosed, "disclosureChevron")
        verify(shown.visible)
        compare(shown.width, 16)
        compare(shown.mapToItem(disclosed, shown.width, 0).x, disclosed.width - 18)
        const disclosedStatus = findChild(disclosed, "auditStatus")
        compare(disclosedStatus.mapToItem(disclosed, disclosedStatus.width, 0).x, disclosed.width - 18 - 16 - 12)
    }

    function test_aClickAnywhereOnTheRowReachesItsWrapper() {
        const wrapper = createTemporaryObject(wrappedAuditComponent, page)
        wrapper.row.entry = sampleEntry
        const clicks = createTemporaryObject(spyComponent, testCase, { target: wrapper, signalName: "clicked" })
        const metric = findChild(wrapper.row, "savedMetric")
        const gap = metric.mapToItem(wrapper, -6, metric.height / 2)
        mouseClick(wrapper, gap.x, gap.y)                   // between two metrics
        mouseClick(wrapper, 3, 3)                           // in the inset
        const value = findChild(metric, "metricValue")
        mouseClick(value, 5, value.height / 2)              // on a metric's value
        compare(clicks.count, 3)
    }

    function test_zScreenshot() {
        createTemporaryObject(runComponent, page, { run: sampleRun })
        createTemporaryObject(wrappedAuditComponent, page).row.entry = sampleEntry
        wait(100)
        grabImage(page).save(screenshotFolder + "/component-run-rows.png")
    }
}
