import QtQuick
import QtTest
import Vantrel
import "Colours.js" as Colours

TestCase {
    id: testCase
    name: "Card"
    when: windowShown
    visible: true
    width: 400
    height: 320

    Rectangle {
        id: page
        anchors.fill: parent
        color: Quarix.bg
    }

    Component {
        id: cardComponent
        Card {
            x: 40
            y: 40
            radius: 12
            Rectangle {
                objectName: "content"
                implicitWidth: 200
                implicitHeight: 100
                color: "transparent"
                // Reaches past the card's corner: a card never clips.
                Rectangle {
                    objectName: "overhang"
                    x: -10
                    y: -10
                    width: 20
                    height: 20
                    color: Quarix.signal
                }
            }
        }
    }

    Component {
        id: wellComponent
        SunkenWell {
            x: 40
            y: 200
            radius: 8
            Item {
                implicitWidth: 120
                implicitHeight: 60
            }
        }
    }

    function test_cardFollowsItsContent() {
        const card = createTemporaryObject(cardComponent, page)
        const content = findChild(card, "content")
        compare(card.width, 200)
        compare(card.height, 100)
        compare(content.width, 200)
        compare(findChild(card, "cardFill").height, 100)

        content.implicitHeight = 160
        compare(card.height, 160)
        compare(findChild(card, "cardFill").height, 160)
        compare(findChild(card, "cardFill").radius, 12)
        compare(card.clip, false)
    }

    function test_cardDrawsFillBorderShadowAndOverhang() {
        const card = createTemporaryObject(cardComponent, page)
        wait(100)
        const image = grabImage(page)
        image.save(screenshotFolder + "/component-card.png")
        const inside = image.pixel(140, 90)
        const below = image.pixel(140, 40 + 100 + 4)
        const far = image.pixel(140, 300)
        verify(Colours.same(inside, Quarix.bgRaised), "fill " + inside)
        verify(Colours.brightness(below) < Colours.brightness(far), "shadow below " + below + " vs page " + far)
        // The content outside the rounded corner is still drawn.
        verify(Colours.same(image.pixel(33, 33), Quarix.signal), "overhang " + image.pixel(33, 33))
        verify(Colours.same(far, Quarix.bg))
    }

    function test_wellHasFillAndBorderButNoShadow() {
        const well = createTemporaryObject(wellComponent, page)
        compare(well.width, 120)
        compare(well.height, 60)
        wait(50)
        const image = grabImage(page)
        verify(Colours.same(image.pixel(100, 230), Quarix.bgSunken), "fill " + image.pixel(100, 230))
        verify(Colours.brightness(image.pixel(100, 200)) < Colours.brightness(Quarix.bgSunken), "border")
        verify(Colours.same(image.pixel(100, 200 + 60 + 4), Quarix.bg), "no shadow")
    }
}
