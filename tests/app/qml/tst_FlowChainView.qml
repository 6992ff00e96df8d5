import QtQuick
import QtTest
import Vantrel
import "Colours.js" as Colours

TestCase {
    id: testCase
    name: "FlowChainView"
    when: windowShown
    visible: true
    width: 640
    height: 160

    Rectangle {
        id: page
        anchors.fill: parent
        color: Quarix.bg
    }

    Component {
        id: chainComponent
        FlowChainView {
            x: 10
            y: 20
            width: 620
        }
    }

    readonly property var threeSteps: [
        { id: "search", title: "Search mail", accent: "deterministic", requiresNetwork: true },
        { id: "name", title: "Propose names", accent: "llm", requiresNetwork: false },
        { id: "review", title: "Review", accent: "human", requiresNetwork: false }
    ]

    // Visible items below `item` whose objectName is `name`, in drawing order.
    function itemsNamed(item, name) {
        let found = []
        for (let i = 0; i < item.children.length; ++i) {
            const child = item.children[i]
            if (!child.visible) continue
            if (child.objectName === name) found.push(child)
            found = found.concat(itemsNamed(child, name))
        }
        return found
    }

    function sameColour(actual, expected, what) {
        verify(Colours.same(actual, expected), what + ": " + actual + " is not " + expected)
    }

    function test_nodesAndConnectors_data() {
        return [
            { tag: "no step", steps: [], nodes: 0, connectors: 0 },
            { tag: "one step", steps: threeSteps.slice(0, 1), nodes: 1, connectors: 0 },
            { tag: "three steps", steps: threeSteps, nodes: 3, connectors: 2 }
        ]
    }

    function test_nodesAndConnectors(data) {
        const chain = createTemporaryObject(chainComponent, page, { steps: data.steps })
        compare(itemsNamed(chain, "chainNode").length, data.nodes)
        const connectors = itemsNamed(chain, "chainConnector")
        compare(connectors.length, data.connectors)
        for (const connector of connectors) {
            compare(connector.width, 18)
            compare(connector.height, 1)
            sameColour(connector.color, Quarix.alpha(Quarix.ink, 0.2), "connector")
        }
        // Only the first node, whatever its step, carries the checkmark.
        compare(itemsNamed(chain, "chainCheckmark").length, data.nodes > 0 ? 1 : 0)
        if (data.nodes > 0)
            compare(itemsNamed(itemsNamed(chain, "chainNode")[0], "chainCheckmark").length, 1)
    }

    function test_kindColoursAndNetworkBadges() {
        const chain = createTemporaryObject(chainComponent, page, { steps: threeSteps })
        const nodes = itemsNamed(chain, "chainNode")
        const expected = [
            { colour: Quarix.info, word: "Deterministic", network: 1 },
            { colour: Quarix.signal, word: "LLM", network: 0 },
            { colour: Quarix.warning, word: "Human", network: 0 }
        ]
        for (let i = 0; i < nodes.length; ++i) {
            sameColour(nodes[i].color, Quarix.alpha(expected[i].colour, 0.08), "fill " + i)
            sameColour(nodes[i].border.color, Quarix.alpha(expected[i].colour, 0.16), "outline " + i)
            compare(nodes[i].width >= 128, true)
            const word = itemsNamed(nodes[i], "chainKindWord")[0]
            compare(word.text, expected[i].word)
            sameColour(word.color, expected[i].colour, "word " + i)
            compare(itemsNamed(nodes[i], "chainNetworkBadge").length, expected[i].network)
        }
        // The badge keeps the case of its label.
        const label = itemsNamed(nodes[0], "networkBadgeLabel")[0]
        compare(label.text, "Network")
        compare(label.font.capitalization, Font.MixedCase)
        compare(itemsNamed(nodes[0], "chainNetworkBadge")[0].helpText,
                "This workflow has steps that connect to external services")
    }

    // The nodes of `chain` and the connectors after them, in step order.
    function links(chain) {
        const nodes = itemsNamed(chain, "chainNode")
        const connectors = itemsNamed(chain, "chainConnector")
        return nodes.map((node, i) => ({ node: node, connector: connectors[i], box: node.mapToItem(chain, 0, 0, node.width, node.height) }))
    }

    // Whatever the titles and the width, every node lies inside the chain, in reading order (to
    // the right in its row, or lower down), and the chain is as tall as its rows. A connector
    // shows between two nodes of a row and never at a row's end.
    function test_theChainWrapsToShowEveryNode_data() {
        const step = (id, title, accent) => ({ id: id, title: title, accent: accent, requiresNetwork: id === "b" })
        const seven = ["Prepare run folders", "Search Gmail for receipts", "List PDF attachments", "Propose file names",
                       "Review and approve names", "Download approved attachments", "File receipts into the month folder"]
                      .map((title, i) => step(String.fromCharCode(97 + i), title, ["deterministic", "llm", "human"][i % 3]))
        return [
            { tag: "three fit one row", width: 620, steps: threeSteps, rows: 1 },
            { tag: "seven at 620", width: 620, steps: seven, rows: 3 },
            { tag: "seven at 300", width: 300, steps: seven, rows: 7 },
            { tag: "a long title pushes the next node down", width: 620,
              steps: [ step("a", "Download every attachment of the month and file it under its approved name", "deterministic"),
                       step("b", "B", "llm") ], rows: 2 },
            { tag: "a title longer than the chain", width: 300,
              steps: [ step("a", "Download every attachment of the month and file it under its approved name", "deterministic"),
                       step("b", "Download every attachment of the month and file it under its approved name", "llm") ],
              rows: 2 }
        ]
    }

    function test_theChainWrapsToShowEveryNode(data) {
        const chain = createTemporaryObject(chainComponent, page, { steps: data.steps, width: data.width })
        tryVerify(() => links(chain).length === data.steps.length, stateTimeout)
        let shown = []
        tryVerify(() => {
            shown = links(chain)
            const last = shown[shown.length - 1]
            return chain.height > 0 && Math.abs(chain.height - (last.box.y + last.box.height)) < 0.5
        }, stateTimeout, "the chain ends under its last row")
        const rowTops = []
        for (let i = 0; i < shown.length; ++i) {
            const box = shown[i].box
            verify(box.x >= 0 && box.x + box.width <= chain.width + 0.5, data.tag + ": node " + i + " at " + box.x + "+" + box.width)
            verify(box.y >= 0 && box.y + box.height <= chain.height + 0.5, data.tag + ": node " + i + " below the chain")
            if (rowTops.indexOf(box.y) < 0) rowTops.push(box.y)
            const next = shown[i + 1]
            if (!next) {
                verify(!shown[i].connector, data.tag + ": a connector after the last node")
                continue
            }
            const sameRow = next.box.y === box.y
            verify(sameRow ? next.box.x > box.x + box.width : next.box.y >= box.y + box.height,
                   data.tag + ": node " + (i + 1) + " out of reading order")
            compare(shown[i].connector.opacity, sameRow ? 1 : 0, data.tag + ": connector " + i)
            if (sameRow) {
                const line = shown[i].connector.mapToItem(chain, 0, 0, 18, 1)
                compare(line.x, box.x + box.width + 2)
                compare(next.box.x, line.x + 18 + 2)
            }
        }
        compare(rowTops.length, data.rows, data.tag + ": rows")
    }

    function test_aLongTitleGrowsItsNodeUpToTheChainsWidth() {
        const longTitle = "Download every attachment of the month and file it under its approved name"
        const wide = createTemporaryObject(chainComponent, page, {
            steps: [ { id: "a", title: longTitle, accent: "deterministic" }, { id: "b", title: "B", accent: "llm" } ]
        })
        let nodes = itemsNamed(wide, "chainNode")
        let title = itemsNamed(nodes[0], "chainNodeTitle")[0]
        compare(title.lineCount, 1)
        verify(!title.truncated, "the whole title shows")
        verify(nodes[0].width > 128 + 200, "the node grows with its title")
        compare(nodes[1].width, 128)

        // Narrower than the title: the node stops at the chain's edge and the title is elided.
        const narrow = createTemporaryObject(chainComponent, page, {
            width: 300, steps: [ { id: "a", title: longTitle, accent: "deterministic" }, { id: "b", title: longTitle, accent: "llm" } ]
        })
        nodes = itemsNamed(narrow, "chainNode")
        compare(nodes[0].width, 300 - 22, "room is left for its connector")
        compare(nodes[1].width, 300, "the last node has no connector")
        for (const node of nodes) {
            title = itemsNamed(node, "chainNodeTitle")[0]
            compare(title.lineCount, 1)
            verify(title.truncated, "the title is elided")
            compare(title.Accessible.name, longTitle)
        }
    }

    function test_screenshot() {
        createTemporaryObject(chainComponent, page, { steps: threeSteps })
        wait(50)
        const image = grabImage(page)
        image.save(screenshotFolder + "/component-flow-chain.png")
        verify(!Qt.colorEqual(image.pixel(20, 60), image.pixel(5, 5)), "the chain was drawn")
    }
}
