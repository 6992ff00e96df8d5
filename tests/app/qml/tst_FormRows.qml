import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Vantrel
import "Colours.js" as Colours

TestCase {
    id: testCase
    name: "FormRows"
    when: windowShown
    visible: true
    width: 760
    height: 520

    Rectangle {
        id: page
        anchors.fill: parent
        color: Quarix.bgRaised
    }

    Component {
        id: badgeComponent
        StatusBadge { x: 20; y: 20 }
    }
    Component {
        id: formComponent
        FormLikeRows { x: 20; y: 20; width: 700 }
    }
    Component {
        id: inputComponent
        SettingInputRow { x: 20; y: 20; width: 700; title: "API key" }
    }
    Component {
        id: toggleComponent
        ToggleRow { x: 20; y: 20; width: 700; title: "Launch at login" }
    }
    Component {
        id: folderComponent
        WorkflowFolderSettingRow { x: 20; y: 20; width: 700 }
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    function spy(target, signalName) {
        return createTemporaryObject(spyComponent, testCase, { target: target, signalName: signalName })
    }

    function sameColour(actual, expected) {
        return Colours.same(actual, expected)
    }

    function test_badgeTone_data() {
        return [
            { tag: "Success", status: "Success", foreground: "success", opacity: 0.12 },
            { tag: "success", status: "success", foreground: "textMuted", opacity: 0.12 },
            { tag: "Rejected", status: "Rejected", foreground: "warning", opacity: 0.14 },
            { tag: "Partial", status: "Partial", foreground: "warning", opacity: 0.14 },
            { tag: "Failed", status: "Failed", foreground: "danger", opacity: 0.12 },
            { tag: "Unreachable", status: "Unreachable", foreground: "danger", opacity: 0.12 },
            { tag: "Pick on run", status: "Pick on run", foreground: "textMuted", opacity: 0.12 },
            { tag: "empty", status: "", foreground: "textMuted", opacity: 0.12 }
        ]
    }

    function test_badgeTone(data) {
        const badge = createTemporaryObject(badgeComponent, page, { status: data.status })
        const text = findChild(badge, "badgeText")
        const foreground = Quarix[data.foreground]
        verify(sameColour(text.color, foreground), "foreground " + text.color)
        verify(sameColour(badge.color, Quarix.withOpacity(foreground, data.opacity)), "background " + badge.color)
        compare(text.text, data.status)
        compare(text.font.capitalization, Font.AllUppercase)
        compare(text.font.pixelSize, 11)
        compare(badge.radius, badge.height / 2)
        compare(badge.width, text.implicitWidth + 16)
        compare(badge.height, text.implicitHeight + 8)
    }

    function test_formDividers_data() {
        return [
            { tag: "none", rows: [], dividers: 0 },
            { tag: "one", rows: [["Client", "Acme"]], dividers: 0 },
            { tag: "three", rows: [["Client", "Acme"], ["Approvers", "Ana"], ["Budget", "$20.00"]], dividers: 2 }
        ]
    }

    function test_formDividers(data) {
        const form = createTemporaryObject(formComponent, page, { rows: data.rows })
        let dividers = 0
        for (let i = 0; i < data.rows.length; ++i) {
            const entry = findChild(form, "formRow" + i)
            verify(entry)
            if (findChild(entry, "formDivider").visible)
                ++dividers
            compare(findChild(entry, "rowTitle").text, data.rows[i][0])
            compare(findChild(entry, "rowCaption").text, "Stored locally on this computer.")
            compare(findChild(entry, "formValue").text, data.rows[i][1])
            verify(findChild(entry, "formValue").selectByMouse)
        }
        compare(dividers, data.dividers)
        if (data.rows.length === 0)
            compare(form.implicitHeight, 0)
    }

    function test_settingStatusColour_data() {
        return [
            { tag: "Not set", status: "Not set", warns: true },
            { tag: "cron message", status: "Cron must be 5 fields: minute hour day month weekday", warns: true },
            { tag: "INVALID", status: "Key INVALID", warns: true },
            { tag: "Custom", status: "Custom", warns: false },
            { tag: "Connected", status: "Connected", warns: false }
        ]
    }

    function test_settingStatusColour(data) {
        const row = createTemporaryObject(inputComponent, page, { status: data.status })
        const status = findChild(row, "settingStatus")
        verify(status.visible)
        compare(status.text, data.status)
        verify(sameColour(status.color, data.warns ? Quarix.warning : Quarix.success), status.color)
    }

    function test_settingInputRowWithoutStatusShowsNothingAfterTheField() {
        const row = createTemporaryObject(inputComponent, page, { text: "abc" })
        const field = findChild(row, "settingField")
        verify(!findChild(row, "settingStatus").visible)
        compare(field.x + field.width, row.width)
        compare(findChild(row, "rowCaption").text, "Used by workflow defaults.")
        compare(field.echoMode, TextInput.Normal)
        verify(field.height >= 32)
    }

    function test_secureFieldMasksAndSaysWhereTheSecretLives() {
        const row = createTemporaryObject(inputComponent, page, { secure: true, text: "sk-secret" })
        const field = findChild(row, "settingField")
        compare(field.echoMode, TextInput.Password)
        verify(field.displayText !== "sk-secret")
        compare(field.displayText.length, "sk-secret".length)
        compare(findChild(row, "rowCaption").text, "Stored in the system keyring.")
        compare(field.Accessible.name, "API key")

        const own = createTemporaryObject(inputComponent, page,
                                          { secure: true, caption: "Stored in the settings file.", y: 120 })
        compare(findChild(own, "rowCaption").text, "Stored in the settings file.")
    }

    function test_settingFieldReportsOnlyUserEdits() {
        const row = createTemporaryObject(inputComponent, page, { text: "abc" })
        const edits = spy(row, "textEdited")
        const field = findChild(row, "settingField")
        // The owner writes each user edit back into `text`, as the store does.
        row.textEdited.connect(function (text) { row.text = text })

        row.text = "from the store"
        compare(edits.count, 0)
        compare(field.text, "from the store")

        mouseClick(field)
        field.cursorPosition = 4
        keyClick(Qt.Key_X)
        compare(edits.count, 1)
        compare(edits.signalArguments[0][0], "fromx the store")
        compare(field.cursorPosition, 5)

        // A republish of the same value neither echoes nor moves the cursor.
        row.text = "fromx the store"
        compare(edits.count, 1)
        compare(field.cursorPosition, 5)
    }

    function test_toggleRow() {
        const row = createTemporaryObject(toggleComponent, page, { isOn: false })
        const toggles = spy(row, "toggled")
        const toggle = findChild(row, "toggleSwitch")
        compare(findChild(row, "rowCaption").text, "App preference")
        compare(toggle.Accessible.name, "Launch at login")

        row.isOn = true
        compare(toggle.checked, true)
        compare(toggles.count, 0)

        mouseClick(toggle)
        compare(toggles.count, 1)
        compare(toggles.signalArguments[0][0], false)

        // Focus comes back to the switch from the keyboard this time, and the key rings it.
        page.forceActiveFocus()
        toggle.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Space)
        verify(findChild(toggle, "focusRing").visible)
        compare(toggles.count, 2)
        compare(toggles.signalArguments[1][0], true)
        keyClick(Qt.Key_Return)
        compare(toggles.count, 3)
        compare(toggles.signalArguments[2][0], false)
    }

    function test_folderRowKinds_data() {
        return [
            { tag: "input", kind: "input", title: "Input Folder", symbol: "folder.badge.plus", button: "folder",
              help: "Pick a folder in the file chooser", name: "Pick a folder" },
            { tag: "output", kind: "output", title: "Output Folder", symbol: "folder.badge.gearshape", button: "folder",
              help: "Pick a folder in the file chooser", name: "Pick a folder" },
            { tag: "file", kind: "file", title: "Input File", symbol: "doc.badge.plus", button: "doc",
              help: "Pick a file in the file chooser", name: "Pick a file" }
        ]
    }

    function test_folderRowKinds(data) {
        const setting = { kind: data.kind, title: "Receipts folder", environmentKey: "VANTREL_RECEIPTS_DIR",
                          status: "Custom" }
        const row = createTemporaryObject(folderComponent, page, { setting: setting, path: "~/Receipts" })
        compare(findChild(row, "kindTitle").text, data.title)
        compare(findChild(row, "kindSymbol").text, Quarix.glyph(data.symbol))
        compare(findChild(row, "settingTitle").text, "Receipts folder")
        compare(findChild(row, "environmentKey").text, "VANTREL_RECEIPTS_DIR")
        compare(findChild(row, "pathField").text, "~/Receipts")
        const button = findChild(row, "choosePathButton")
        compare(button.symbol, data.button)
        compare(button.Accessible.name, data.name)
        mouseMove(button, button.width / 2, button.height / 2)
        tryVerify(() => button.ToolTip.visible, stateTimeout)
        compare(button.ToolTip.text, data.help)
        mouseMove(page, 5, 500)
    }

    function test_folderRowStatusAndPicking() {
        const setting = { kind: "output", title: "Filed receipts", environmentKey: "VANTREL_OUT", status: "Not found" }
        const row = createTemporaryObject(folderComponent, page, { setting: setting, path: "/gone" })
        const status = findChild(row, "folderStatus")
        verify(sameColour(status.color, Quarix.warning))
        for (const green of ["Custom", "App Managed", "Pick on run"]) {
            row.setting = { kind: "output", title: "Filed receipts", environmentKey: "VANTREL_OUT", status: green }
            verify(sameColour(status.color, Quarix.success), green)
        }
        row.setting = { kind: "output", title: "Filed receipts", environmentKey: "VANTREL_OUT", status: "Not set" }
        verify(sameColour(status.color, Quarix.warning))

        const picks = spy(row, "choosePath")
        const edits = spy(row, "pathEdited")
        mouseClick(findChild(row, "choosePathButton"))
        compare(picks.count, 1)
        compare(edits.count, 0)
        compare(findChild(row, "pathField").text, "/gone")

        const field = findChild(row, "pathField")
        mouseClick(field)
        field.cursorPosition = field.text.length
        keyClick(Qt.Key_S)
        compare(edits.count, 1)
        compare(edits.signalArguments[0][0], "/gones")
        compare(picks.count, 1)
    }

    function test_tabReachesTheControlsInLayoutOrder() {
        const input = createTemporaryObject(inputComponent, page, { y: 20 })
        const toggle = createTemporaryObject(toggleComponent, page, { y: 80 })
        const folder = createTemporaryObject(folderComponent, page,
                                             { y: 160, setting: { kind: "file", title: "Statement", environmentKey: "K", status: "Pick on run" } })
        findChild(input, "settingField").forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Tab)
        verify(findChild(toggle, "toggleSwitch").activeFocus)
        keyClick(Qt.Key_Tab)
        verify(findChild(folder, "pathField").activeFocus)
        verify(findChild(findChild(folder, "pathField"), "focusRing").visible)
        keyClick(Qt.Key_Tab)
        const button = findChild(folder, "choosePathButton")
        verify(button.activeFocus)
        verify(findChild(button, "focusRing").visible)
        const picks = spy(folder, "choosePath")
        keyClick(Qt.Key_Space)
        compare(picks.count, 1)
    }

    function test_zScreenshot() {
        createTemporaryObject(inputComponent, page, { y: 20, secure: true, text: "sk-secret", status: "Connected" })
        createTemporaryObject(inputComponent, page, { y: 70, title: "Schedule", text: "0 9 * *",
                                                      status: "Cron must be 5 fields: minute hour day month weekday" })
        createTemporaryObject(toggleComponent, page, { y: 110, isOn: true })
        createTemporaryObject(folderComponent, page, { y: 180, path: "~/Receipts",
            setting: { kind: "output", title: "File receipts", environmentKey: "VANTREL_OUT", status: "Not found" } })
        createTemporaryObject(formComponent, page, { y: 260, rows: [["Client", "Acme Ltd"], ["Budget", "$20.00"]] })
        const badges = ["Success", "Rejected", "Failed", "Pick on run"]
        for (let i = 0; i < badges.length; ++i)
            createTemporaryObject(badgeComponent, page, { x: 20 + i * 120, y: 470, status: badges[i] })
        wait(100)
        grabImage(page).save(screenshotFolder + "/component-form-rows.png")
    }
}
