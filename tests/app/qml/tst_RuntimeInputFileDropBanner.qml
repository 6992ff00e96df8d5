import QtQuick
import QtTest
import Vantrel
import "Colours.js" as Colours

TestCase {
    id: testCase
    name: "RuntimeInputFileDropBanner"
    when: windowShown
    visible: true
    width: 640
    height: 220

    Rectangle {
        id: page
        anchors.fill: parent
        color: Quarix.bg
    }

    Component {
        id: bannerComponent
        RuntimeInputFileDropBanner {
            x: 20
            y: 20
            width: 600
        }
    }

    readonly property var statement: ({ title: "Bank statement", kind: "file", allowedExtensions: ["pdf"] })
    readonly property var ledger: ({ title: "Ledger", kind: "file", allowedExtensions: ["csv", "pdf"] })
    readonly property var anyFile: ({ title: "Anything", kind: "file", allowedExtensions: [] })

    function sameColour(actual, expected, what) {
        verify(Colours.same(actual, expected), what + ": " + actual + " is not " + expected)
    }

    function test_texts_data() {
        return [
            { tag: "none", settings: [], title: "0 input files",
              detail: "Run now opens the file chooser to pick a file, or you can drop one onto this workflow." },
            { tag: "one", settings: [statement], title: "Bank statement",
              detail: "Accepts .pdf. Pick one in the file chooser or drop a file." },
            { tag: "two", settings: [statement, ledger], title: "2 input files",
              detail: "Accepts .csv, .pdf. Pick one in the file chooser or drop a file." },
            { tag: "any file", settings: [anyFile], title: "Anything",
              detail: "Run now opens the file chooser to pick a file, or you can drop one onto this workflow." }
        ]
    }

    function test_texts(data) {
        const banner = createTemporaryObject(bannerComponent, page, { settings: data.settings })
        compare(findChild(banner, "dropBannerTitle").text, data.title)
        compare(findChild(banner, "dropBannerDetail").text, data.detail)
        compare(findChild(banner, "dropBannerStatus").status, "Pick on run")
    }

    function test_targetedLook() {
        const banner = createTemporaryObject(bannerComponent, page, { settings: [statement] })
        const background = findChild(banner, "dropBannerBackground")
        sameColour(background.color, Quarix.bgRaised, "resting fill")
        verify(findChild(banner, "dropBannerDashes").visible, "dashed at rest")
        sameColour(findChild(banner, "dropBannerIconTile").color, Quarix.accentTint, "resting tile")

        banner.isTargeted = true
        sameColour(background.color, Quarix.alpha(Quarix.signal, 0.1), "targeted fill")
        compare(background.border.width, 1)
        sameColour(background.border.color, Quarix.signal, "targeted outline")
        verify(!findChild(banner, "dropBannerDashes").visible, "solid when targeted")
        sameColour(findChild(banner, "dropBannerIconTile").color, Quarix.signal, "targeted tile")
    }

    function test_screenshot() {
        createTemporaryObject(bannerComponent, page, { settings: [statement, ledger] })
        createTemporaryObject(bannerComponent, page, { settings: [statement], isTargeted: true, y: 110 })
        wait(50)
        const image = grabImage(page)
        image.save(screenshotFolder + "/component-input-file-banner.png")
        verify(!Qt.colorEqual(image.pixel(50, 140), image.pixel(5, 5)), "the banner was drawn")
    }
}
