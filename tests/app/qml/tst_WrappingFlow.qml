import QtQuick
import QtTest

// The installed-model chips wrap with a left-to-right Flow at spacing 6: rows fill greedily, a
// child that ends exactly at the edge stays, a first child never wraps, rows are as tall as their
// tallest child.
TestCase {
    name: "WrappingFlow"
    when: windowShown
    width: 400
    height: 300

    Component {
        id: flowComponent
        Flow {
            property alias sizes: repeater.model
            flow: Flow.LeftToRight
            spacing: 6
            Repeater {
                id: repeater
                Rectangle {
                    required property var modelData
                    width: modelData[0]
                    height: modelData[1]
                }
            }
        }
    }

    function test_placement_data() {
        return [
            { tag: "third of three wraps", width: 150, sizes: [[50, 20], [50, 20], [50, 20]],
              places: [[0, 0], [56, 0], [0, 26]], height: 46 },
            { tag: "ending exactly at the edge stays", width: 106, sizes: [[50, 20], [50, 20]],
              places: [[0, 0], [56, 0]], height: 20 },
            { tag: "too wide stays alone", width: 100, sizes: [[300, 24]],
              places: [[0, 0]], height: 24 },
            { tag: "too wide after another starts a row", width: 100, sizes: [[40, 10], [300, 24], [20, 10]],
              places: [[0, 0], [0, 16], [0, 46]], height: 56 },
            { tag: "next row under the tallest", width: 100, sizes: [[40, 10], [40, 30], [40, 12]],
              places: [[0, 0], [46, 0], [0, 36]], height: 48 },
            { tag: "no children", width: 100, sizes: [], places: [], height: 0 },
        ]
    }

    function test_placement(data) {
        const flow = createTemporaryObject(flowComponent, this, { width: data.width, sizes: data.sizes })
        verify(flow)
        flow.forceLayout()
        const children = []
        for (let i = 0; i < flow.children.length; ++i) {
            if (flow.children[i] instanceof Rectangle) children.push(flow.children[i])
        }
        compare(children.length, data.places.length)
        for (let i = 0; i < children.length; ++i) {
            compare(children[i].x, data.places[i][0], data.tag + " x of " + i)
            compare(children[i].y, data.places[i][1], data.tag + " y of " + i)
        }
        compare(flow.implicitHeight, data.height)
    }
}
