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

    function test_longTitlesWidenNodesAndTheChainScrolls() {
        const longTitle = "Download every attachment of the month and file it under its approved name"
        const chain = createTemporaryObject(chainComponent, page, {
            steps: [ { id: "a", title: longTitle, accent: "deterministic" }, { id: "b", title: "B", accent: "llm" } ]
        })
        const nodes = itemsNamed(chain, "chainNode")
        const title = itemsNamed(nodes[0], "chainNodeTitle")[0]
        compare(title.lineCount, 1)
        verify(nodes[0].width > 128 + 200, "the node grows with its title")
        compare(nodes[1].width, 128)
        verify(chain.contentWidth > chain.width, "wider than its place")
        chain.contentX = chain.contentWidth - chain.width
        verify(chain.contentX > 0)
        compare(chain.contentY, 0)
    }

    function test_screenshot() {
        createTemporaryObject(chainComponent, page, { steps: threeSteps })
        wait(50)
        const image = grabImage(page)
        image.save(screenshotFolder + "/component-flow-chain.png")
        verify(!Qt.colorEqual(image.pixel(20, 60), image.pixel(5, 5)), "the chain was drawn")
    }
}
