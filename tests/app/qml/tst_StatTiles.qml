import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtTest
import Vantrel
import "Colours.js" as Colours

TestCase {
    id: testCase
    name: "StatTiles"
    when: windowShown
    visible: true
    width: 640
    height: 560

    Rectangle {
        id: page
        anchors.fill: parent
        color: Quarix.bg
    }

    Component {
        id: valueComponent
        StatValueText {}
    }
    Component {
        id: gridComponent
        StatsGridView {}
    }
    Component {
        id: laidOutGridComponent
        ColumnLayout {
            property alias grid: laidOutGrid
            property alias after: afterGrid
            width: 100
            spacing: 10
            StatsGridView {
                id: laidOutGrid
                Layout.fillWidth: true
                items: [{ title: "A", value: "1", systemImage: "bolt.fill" },
                        { title: "B", value: "$2", systemImage: "bolt.fill" },
                        { title: "C", value: "3", systemImage: "bolt.fill" }]
            }
            Rectangle {
                id: afterGrid
                implicitWidth: 20
                implicitHeight: 20
            }
        }
    }
    Component {
        id: metricComponent
        MiniMetric { x: 20; y: 20 }
    }
    Component {
        id: sectionComponent
        SectionCard {
            x: 20
            y: 20
            width: 400
            title: "Local LLM"
            Rectangle {
                objectName: "sectionContent"
                implicitWidth: 100
                implicitHeight: 40
            }
        }
    }
    Component {
        id: headerComponent
        HeaderBlock { width: 400 }
    }

    function test_statValue_data() {
        return [
            { tag: "dollars", value: "$12.40", prefix: "$", number: "12.40" },
            { tag: "euros", value: "\u20AC5", prefix: "\u20AC", number: "5" },
            { tag: "minus first", value: "-$5", prefix: "", number: "-$5" },
            { tag: "space first", value: " $5", prefix: "", number: " $5" },
            { tag: "sign only", value: "$", prefix: "$", number: "" },
            { tag: "empty", value: "", prefix: "", number: "" },
            { tag: "duration", value: "28.4s", prefix: "", number: "28.4s" },
            { tag: "sign with mark", value: "$\u0301" + "5", prefix: "", number: "$\u0301" + "5" }
        ]
    }

    function test_statValue(data) {
        const value = createTemporaryObject(valueComponent, page, { value: data.value })
        const prefix = findChild(value, "statPrefix")
        const number = findChild(value, "statNumber")
        compare(prefix.visible, data.prefix !== "")
        compare(value.parts.prefix, data.prefix)
        compare(number.text, data.number)
        compare(number.font.pixelSize, 32)
        fuzzyCompare(number.font.letterSpacing, -0.6, 0.01)
        compare(value.Accessible.name, data.value)
        if (data.prefix !== "") {
            compare(prefix.text, data.prefix)
            compare(prefix.font.pixelSize, 18)
            compare(number.x, prefix.implicitWidth + 2)
            compare(prefix.y + prefix.baselineOffset, number.y + number.baselineOffset)
        } else {
            compare(number.x, 0)
        }
    }

    function test_gridColumns_data() {
        return [
            { tag: "169", width: 169, columns: 1 },
            { tag: "352", width: 352, columns: 2 },
            { tag: "533", width: 533, columns: 2 },
            { tag: "534", width: 534, columns: 3 }
        ]
    }

    function test_gridColumns(data) {
        const items = []
        for (let i = 0; i < 4; ++i)
            items.push({ title: "Tile " + i, value: String(i), systemImage: "bolt.fill" })
        const grid = createTemporaryObject(gridComponent, page, { width: data.width, items: items })
        compare(grid.columns, data.columns)
        const first = findChild(grid, "statTile0")
        const second = findChild(grid, "statTile1")
        const expectedWidth = Math.max(0, (data.width - (data.columns - 1) * 12) / data.columns)
        compare(first.width, expectedWidth)
        compare(second.width, expectedWidth)
        // The grid places its tiles when it next lays out.
        if (data.columns > 1) {
            tryCompare(second, "x", first.width + 12, stateTimeout)
            tryCompare(second, "y", first.y, stateTimeout)
        } else {
            tryCompare(second, "x", 0, stateTimeout)
            tryCompare(second, "y", first.height + 12, stateTimeout)
        }
    }

    // A layout that widens the grid gets the shorter height of the wider grid's rows.
    function test_gridInsideALayoutTakesTheHeightOfItsRows() {
        const layout = createTemporaryObject(laidOutGridComponent, page)
        tryCompare(layout.grid, "columns", 1, stateTimeout)
        layout.width = 560
        tryCompare(layout.grid, "columns", 3, stateTimeout)
        const tile = findChild(layout.grid, "statTile0")
        tryCompare(layout.grid, "height", tile.height, stateTimeout)
        tryCompare(layout.after, "y", tile.height + 10, stateTimeout)
    }

    function test_gridShowsDuplicatesAndNothingForNoItems() {
        const same = { title: "Runs", value: "$3", systemImage: "bolt.fill" }
        const grid = createTemporaryObject(gridComponent, page, { width: 600, items: [same, same] })
        const first = findChild(grid, "statTile0"), second = findChild(grid, "statTile1")
        verify(first && second)
        compare(findChild(first, "statTitle").text, "Runs")
        compare(findChild(second, "statTitle").text, "Runs")
        compare(findChild(second, "statValue").parts.prefix, "$")
        compare(findChild(second, "statTitle").maximumLineCount, 1)

        const empty = createTemporaryObject(gridComponent, page, { width: 600, items: [] })
        compare(findChild(empty, "statTile0"), null)
        compare(empty.implicitHeight, 0)
    }

    function test_miniMetricElidesAndShowsTheWholeValueAsTooltip() {
        const longValue = "receipts-2024-03-everything-filed.pdf"
        const metric = createTemporaryObject(metricComponent, page,
                                             { label: "A label long enough to wrap", value: longValue })
        compare(metric.width, 100)
        const value = findChild(metric, "metricValue")
        const label = findChild(metric, "metricLabel")
        verify(value.truncated)
        compare(value.width, 100)
        compare(value.lineCount, 1)
        verify(label.lineCount > 1)

        mouseMove(value, 10, value.height / 2)
        tryVerify(() => value.ToolTip.visible, stateTimeout)
        compare(value.ToolTip.text, longValue)
        grabImage(page).save(screenshotFolder + "/component-mini-metric.png")
        mouseMove(page, 600, 460)
        tryVerify(() => !value.ToolTip.visible, stateTimeout)
    }

    function test_sectionCardKeepsAnEmptySubtitleAndGrowsWithItsContent() {
        const section = createTemporaryObject(sectionComponent, page, { subtitle: "" })
        const subtitle = findChild(section, "sectionSubtitle")
        verify(subtitle)
        verify(subtitle.visible)
        compare(subtitle.text, "")
        verify(subtitle.height > 0)
        compare(findChild(section, "sectionTitle").font.pixelSize, 14)

        const content = findChild(section, "sectionContent")
        verify(content)
        const before = section.height
        content.implicitHeight = 140
        tryCompare(section, "height", before + 100, stateTimeout)
        const body = findChild(section, "sectionBody")
        compare(body.mapToItem(section, 0, 0).x, 24)
        compare(section.height - (body.mapToItem(section, 0, 0).y + body.height), 24)
    }

    function test_headerBlock() {
        const header = createTemporaryObject(headerComponent, page, { title: "Settings", subtitle: "Everything local." })
        const title = findChild(header, "headerTitle")
        compare(title.font.pixelSize, 32)
        fuzzyCompare(title.font.letterSpacing, -0.6, 0.01)
        compare(findChild(header, "headerSubtitle").font.pixelSize, 13)
        compare(findChild(header, "headerSubtitle").y, title.height + 4)
    }

    function test_zScreenshot() {
        createTemporaryObject(headerComponent, page, { x: 20, y: 10, title: "Home", subtitle: "What ran, what it saved." })
        createTemporaryObject(gridComponent, page, {
            x: 20, y: 90, width: 600,
            items: [{ title: "Minutes saved", value: "125", systemImage: "clock.badge.checkmark" },
                    { title: "LLM spend", value: "$12.40", systemImage: "dollarsign.circle" },
                    { title: "Success rate", value: "94%", systemImage: "chart.line.uptrend.xyaxis" },
                    { title: "Average run", value: "28.4s", systemImage: "gauge.with.dots.needle.67percent" }]
        })
        createTemporaryObject(sectionComponent, page, { y: 390, subtitle: "Runs on this computer." })
        wait(100)
        const image = grabImage(page)
        image.save(screenshotFolder + "/component-stat-tiles.png")
        verify(!Colours.same(image.pixel(100, 150), image.pixel(630, 550)))
    }
}
