import QtQuick
import QtTest
import Vantrel
import "Colours.js" as Colours

TestCase {
    id: testCase
    name: "InfoBanner"
    when: windowShown
    visible: true
    width: 560
    height: 200

    Rectangle {
        id: page
        anchors.fill: parent
        color: Quarix.bg
    }

    Component {
        id: bannerComponent
        InfoBanner {
            x: 20
            y: 20
            width: 520
            note: "Proposals are ready for review."
        }
    }

    function sameColour(actual, expected, what) {
        verify(Colours.same(actual, expected), what + ": " + actual + " is not " + expected)
    }

    function test_tones_data() {
        return [
            { tag: "red", accent: "red", word: "danger", colour: Quarix.danger },
            { tag: "green", accent: "green", word: "success", colour: Quarix.success },
            { tag: "orange", accent: "orange", word: "warning", colour: Quarix.warning },
            { tag: "indigo", accent: "indigo", word: "info", colour: Quarix.info },
            { tag: "another colour by name", accent: "#3366ff", word: "info", colour: Qt.rgba(0.2, 0.4, 1, 1) },
            { tag: "another colour value", accent: Qt.rgba(0.2, 0.4, 1, 1), word: "info", colour: Qt.rgba(0.2, 0.4, 1, 1) }
        ]
    }

    function test_tones(data) {
        const banner = createTemporaryObject(bannerComponent, page, { accent: data.accent })
        const word = findChild(banner, "infoBannerWord")
        compare(word.text, data.word)
        compare(word.font.capitalization, Font.AllUppercase)
        sameColour(findChild(banner, "infoBannerBar").color, data.colour, "bar")
        sameColour(findChild(banner, "infoBannerBackground").color, Quarix.alpha(data.colour, 0.08), "fill")
        sameColour(findChild(banner, "infoBannerBackground").border.color, Quarix.alpha(data.colour, 0.14), "outline")
        compare(findChild(banner, "infoBannerNote").text, "Proposals are ready for review.")
    }

    function test_screenshot() {
        createTemporaryObject(bannerComponent, page, { accent: "green" })
        createTemporaryObject(bannerComponent, page, { accent: "#3366ff", y: 110, note: "Blue is its own colour." })
        wait(50)
        const image = grabImage(page)
        image.save(screenshotFolder + "/component-info-banner.png")
        verify(!Qt.colorEqual(image.pixel(37, 40), image.pixel(5, 5)), "the bar was drawn")
    }
}
