/*
 * Drives the basics, schedule and data path cards on a workflow's Settings tab and compares what
 * they show with what the dashboard store holds. Tests register workflows from YAML, open the tab,
 * then type, press or answer a fake folder picker. Several of them count the store's save
 * requests, so they show how often something is written as well as what. Folder choices are read
 * back from the library preferences, where a setting without a choice has no entry.
 */
#include <gtest/gtest.h>

#include <QDir>

#include "FlowScreensFixture.h"
#include "main/TextPointer.h"
#include "runtime/WorkflowFolderAccessScope.h"

namespace vantrel {
namespace {

using testing::findItemBelow;
using testing::isBlank;
using testing::itemsWithoutAccessibleName;
using testing::saveScreenshot;


// Each step is a one-line YAML mapping without indent, which is added here. The triggers are
// pasted in as they are and must form a YAML list.
std::string flowWithSteps(const std::string& id, const std::vector<std::string>& steps,
                          const std::string& triggers = "[]") {
    std::string yaml = "flow:\n  id: " + id + "\n  name: " + id + " flow\n  version: 1.0.0\n  triggers: " + triggers +
                       "\n  steps:\n";
    for (const auto& step : steps) yaml += "    - " + step + "\n";
    // A bare "steps:" would read as null in YAML; the brackets make it an empty list.
    if (steps.empty()) yaml += "    []\n";
    return yaml;
}

// The inbox and filed steps name folders and each give a row on the data paths card. The file step
// below names a single file and gives none.
const std::string kInboxStep = "{id: inbox, name: Inbox, type: filesystem-input-folder, block: filesystem.input-folder@0.1.0}";
const std::string kFiledStep = "{id: filed, name: Filed, type: filesystem-output-folder, block: filesystem.output-folder@0.1.0}";
const std::string kFileStep =
    "{id: file, name: Statement, type: filesystem-input-file, block: filesystem.input-file@0.1.0, "
    "config: {allowed_extensions: 'pdf'}}";

// Adds the way to the Settings tab, lookups of the data path rows, and readers for what the store
// holds on a workflow and its folder choices.
class FlowSettingsPanelTest : public testing::FlowScreensFixture {
protected:
    // The workflow's page on its Settings tab.
    void showSettings(const std::string& flowID) {
        // Shows a mistake in a test's YAML here, as a load failure, before the page is asked for.
        EXPECT_EQ(dashboard().workflowLoadFailuresList(), QVariantList{});
        ASSERT_TRUE(show(SidebarSelection::flow(flowID), "flowDetailPage"));
        click(item("tabSettings"));
        ASSERT_TRUE(testing::waitUntil([&] { return item("settingsTab") != nullptr; }));
        ASSERT_TRUE(testing::waitForSettledLayout(window(), page()));
    }

    QQuickItem* dataPathRow(int index) { return findItemBelow(item(QStringLiteral("dataPath%1").arg(index)), "dataPathRow"); }
    QQuickItem* pathField(int index) { return findItemBelow(dataPathRow(index), "pathField"); }

    // The pointer leads into the store's list, so the tests look the workflow up again after an
    // edit instead of keeping it.
    const FlowSummary* summary(const std::string& id) {
        for (const auto& flow : dashboard().flows()) {
            if (flow.id == id) return &flow;
        }
        return nullptr;
    }

    // The stored choice of a folder setting, if any.
    std::optional<WorkflowFolderPreference> choice(const std::string& flowID, const std::string& key) {
        const auto& folders = dashboard().flowLibraryPreferences().folderPreferences;
        const auto flow = folders.find(flowID);
        if (flow == folders.end()) return std::nullopt;
        const auto setting = flow->second.find(key);
        if (setting == flow->second.end()) return std::nullopt;
        return setting->second;
    }
};

TEST_F(FlowSettingsPanelTest, BasicsShowsTheWorkflowsFacts) {
    environment.addBuiltInWorkflow("morning", testing::testFlowYaml("morning"));
    startShell();
    showSettings("morning");

    QQuickItem* basics = item("basicsCard");
    ASSERT_NE(basics, nullptr);
    QStringList values;
    for (int i = 0; i < 9; ++i) {
        values.append(textOf(findItemBelow(findItemBelow(basics, QStringLiteral("formRow%1").arg(i)), "formValue")));
    }
    // Compares all nine rows in order. For the id morning that begins with "morning flow", the id
    // itself and "v1.0.0"; status and source are read from the store, as their wording is not
    // under test.
    EXPECT_EQ(values, (QStringList{"morning flow", "morning", "v1.0.0", QString::fromStdString(summary("morning")->status.label),
                                   QString::fromStdString(summary("morning")->sourceLabel), "Unknown", "None",
                                   "Not required", "None"}));
}

// A click into a value, cut by the page's edge, leaves the page where it is.
TEST_F(FlowSettingsPanelTest, AClickIntoAValueCutByThePagesEdgeLeavesThePageWhereItIs) {
    environment.addBuiltInWorkflow("morning", testing::testFlowYaml("morning"));
    startShell();
    showSettings("morning");
    QQuickItem* value = findItemBelow(findItemBelow(item("basicsCard"), "formRow8"), "formValue");
    ASSERT_NE(value, nullptr);
    QQuickItem* area = item("flowDetailScroll")->property("contentItem").value<QQuickItem*>();
    // The focus check after it matters: it shows that the click did land in the value, so a scroll
    // of 0 does not come from a miss.
    EXPECT_EQ(testing::scrollFromClickOnCutText(window(), area, value), 0);
    EXPECT_TRUE(value->hasActiveFocus());
}

// Counts save requests to show that an unchanged value writes nothing and that a changed one
// writes once per change.
TEST_F(FlowSettingsPanelTest, TheScheduleWritesOnlyChangesAndShowsTheStoresVerdict) {
    environment.addBuiltInWorkflow("morning", testing::testFlowYaml("morning", "[{type: schedule, cron: \"0 9 * * 1\"}]"));
    startShell();
    showSettings("morning");
    QSignalSpy writes(&dashboard(), &DashboardStore::flowLibraryPreferencesSaveRequested);
    QQuickItem* toggle = item("scheduleToggle");
    QQuickItem* cron = item("cronRow");
    QQuickItem* card = item("scheduleSettingsCard");
    ASSERT_TRUE(toggle && cron && card);
    EXPECT_EQ(textOf(findItemBelow(cron, "settingStatus")), "Using bundle default");
    EXPECT_EQ(textOf(findItemBelow(findItemBelow(item("scheduleRows"), "formRow0"), "formValue")), "0 9 * * 1");

    // Its own value again, and the text it already holds: nothing reaches the store.
    const bool isOn = toggle->property("isOn").toBool();
    // Raises the signals directly with the values already held, which a real press or keystroke
    // would not do, to reach the check for an unchanged value.
    QMetaObject::invokeMethod(toggle, "toggled", Q_ARG(bool, isOn));
    QMetaObject::invokeMethod(cron, "textEdited", Q_ARG(QString, cron->property("text").toString()));
    EXPECT_EQ(writes.count(), 0);

    findItemBelow(toggle, "toggleSwitch")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window(), Qt::Key_Space);
    ASSERT_EQ(writes.count(), 1);
    EXPECT_EQ(summary("morning")->schedule.isEnabled, !isOn);

    // Every keystroke that changes the text is one call, spaces included.
    writes.clear();
    findItemBelow(cron, "settingField")->forceActiveFocus(Qt::TabFocusReason);
    typeText("0 8");
    // Three writes for the texts "0", "0 " and "0 8". The incomplete expression is stored as well;
    // it is not held back until it is valid.
    EXPECT_EQ(writes.count(), 3);
    EXPECT_EQ(summary("morning")->schedule.cronExpression, "0 8");
    // "0 8" has two of the five fields, so the same message appears at the field and as the card's
    // subtitle.
    const QString fieldCount = "Cron must be 5 fields: minute hour day month weekday";
    EXPECT_EQ(textOf(findItemBelow(cron, "settingStatus")), fieldCount);
    EXPECT_EQ(card->property("subtitle").toString(), fieldCount);
    EXPECT_EQ(textOf(findItemBelow(cron, "settingField")), "0 8");

    typeText(" * * *");
    // Six more keys on top of the three before make nine. With all five fields present both
    // messages go back to normal.
    EXPECT_EQ(writes.count(), 9);
    EXPECT_EQ(textOf(findItemBelow(cron, "settingStatus")), "Custom");
    EXPECT_EQ(card->property("subtitle").toString(), "Each workflow can override its own run cadence");
}

TEST_F(FlowSettingsPanelTest, TheDataPathsCardShowsOnlyFolderSettings) {
    environment.addBuiltInWorkflow("files", flowWithSteps("files", {kFileStep}));
    environment.addBuiltInWorkflow("one", flowWithSteps("one", {kInboxStep}));
    environment.addBuiltInWorkflow("two", flowWithSteps("two", {kInboxStep, kFileStep, kFiledStep}));
    startShell();

    struct Case {
        std::string flow;
        int rows;  // 0: no card
    };
    // The rows expected for each workflow. The one called two has three steps but two rows, as its
    // file step is left out. It must stay last, because the checks after the loop use its page.
    for (const Case& c : {Case{"files", 0}, Case{"one", 1}, Case{"two", 2}}) {
        showSettings(c.flow);
        QQuickItem* card = item("dataPathsCard");
        ASSERT_NE(card, nullptr) << c.flow;
        EXPECT_EQ(card->isVisible(), c.rows > 0) << c.flow;
        if (c.rows == 0) {
            // Nothing stands between "Schedule" and the card that follows it.
            QQuickItem* schedule = item("scheduleSettingsCard");
            // The hidden card must take up no room, its gap included: a single gap of 20 remains
            // between the neighbours.
            EXPECT_EQ(item("flowDataCardsLoader")->y(), schedule->y() + schedule->height() + 20) << c.flow;
            continue;
        }
        for (int i = 0; i < c.rows; ++i) {
            ASSERT_NE(dataPathRow(i), nullptr) << c.flow << i;
            EXPECT_EQ(findItemBelow(item(QStringLiteral("dataPath%1").arg(i)), "dataPathDivider")->isVisible(), i < c.rows - 1)
                << c.flow << i;
        }
        // One past the last row, so the number of rows is exact.
        EXPECT_EQ(dataPathRow(c.rows), nullptr) << c.flow;
        EXPECT_TRUE(item("saveDataPathsButton")->isVisible());
    }

    // The save button writes the document once more.
    QSignalSpy writes(&dashboard(), &DashboardStore::flowLibraryPreferencesSaveRequested);
    reveal(item("saveDataPathsButton"));
    click(item("saveDataPathsButton"));
    // Nothing was edited, so the one write comes from the button itself.
    EXPECT_EQ(writes.count(), 1);

    // The output row names its kind; Tab walks the tab's fields in reading order.
    findItemBelow(item("scheduleToggle"), "toggleSwitch")->forceActiveFocus(Qt::TabFocusReason);
    // Starting from the switch: the cron field, then field and button for each of the two folders,
    // then the save button.
    EXPECT_EQ(tabOrder(6), (QStringList{"settingField", "pathField", "choosePathButton", "pathField",
                                        "choosePathButton", "saveDataPathsButton"}));
    EXPECT_EQ(itemsWithoutAccessibleName(window()), QStringList{});
    reveal(item("dataPathsCard"));
    EXPECT_FALSE(isBlank(saveScreenshot(window(), "flow-settings-data-paths")));
}

TEST_F(FlowSettingsPanelTest, ThePickerStoresTheChosenFolderWithItsBookmark) {
    environment.addBuiltInWorkflow("two", flowWithSteps("two", {kInboxStep, kFiledStep}));
    startShell();
    showSettings("two");
    // Folder settings follow the order of the steps, as the rows do: 0 is inbox and 1 is filed.
    const QString outputDefault = QString::fromStdString(summary("two")->folderSettings[1].path);

    // An output folder may be made new in the picker; it opens where the path points.
    desktop->folderAnswer = "/data";
    // The fake desktop gives this answer in place of a dialog and records how it was asked,
    // including the folder to open in.
    reveal(item("dataPathsCard"));
    click(findItemBelow(dataPathRow(1), "choosePathButton"));
    EXPECT_EQ(desktop->calls, QStringList{"pickFolder " + outputDefault + " create"});
    ASSERT_TRUE(choice("two", "filed").has_value());
    // A picked folder is stored together with a bookmark; a path set as text, as further down, has
    // none.
    EXPECT_EQ(*choice("two", "filed"), (WorkflowFolderPreference{"/data", bookmarkText("/data")}));
    EXPECT_EQ(textOf(pathField(1)), "/data");

    // "~" opens in the home folder; an input folder is only picked.
    desktop->calls.clear();
    dashboard().setWorkflowFolderPath("~/x", "two", "inbox");
    ASSERT_TRUE(testing::waitUntil([&] { return textOf(pathField(0)) == "~/x"; }));
    // An empty answer stands for a cancelled picker.
    desktop->folderAnswer = "";
    click(findItemBelow(dataPathRow(0), "choosePathButton"));
    EXPECT_EQ(desktop->calls, QStringList{"pickFolder " + QDir::homePath() + "/x existing"});
    // Cancelled: nothing changes.
    EXPECT_EQ(*choice("two", "inbox"), (WorkflowFolderPreference{"~/x", std::nullopt}));
    EXPECT_EQ(textOf(pathField(0)), "~/x");
}

// The store and the field may differ while typing: the store gets the trimmed path, the field
// keeps the raw text until the focus leaves.
TEST_F(FlowSettingsPanelTest, APathFieldKeepsWhatIsTypedUntilEditingEnds) {
    environment.addBuiltInWorkflow("one", flowWithSteps("one", {kInboxStep}));
    startShell();
    showSettings("one");
    const QString managedDefault = QString::fromStdString(summary("one")->folderSettings[0].defaultPath);
    QQuickItem* field = pathField(0);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(textOf(field), managedDefault);
    QSignalSpy writes(&dashboard(), &DashboardStore::flowLibraryPreferencesSaveRequested);

    reveal(item("dataPathsCard"));
    field->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
    typeText(" /data");
    // Every keystroke is stored; the field keeps the space and the cursor stays at the end.
    EXPECT_EQ(writes.count(), 6);
    EXPECT_EQ(*choice("one", "inbox"), (WorkflowFolderPreference{"/data", std::nullopt}));
    EXPECT_EQ(textOf(field), " /data");
    // Were the field refilled from the stored path, it would hold five characters and the cursor
    // could not stand at 6.
    EXPECT_EQ(field->property("cursorPosition").toInt(), 6);

    // Cleared, the choice goes; the default path comes back once the field is left.
    QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window(), Qt::Key_Backspace);
    EXPECT_EQ(choice("one", "inbox"), std::nullopt);
    EXPECT_EQ(textOf(field), "");
    QTest::keyClick(window(), Qt::Key_Tab);
    // Leaving the field ends the editing, and only then does it show the path in force again.
    EXPECT_EQ(textOf(field), managedDefault);
}

// The cron's status wraps to a second line and back as the text is typed; the card takes the new
// height in one layout pass, at every window size, whether the schedule is on or off, and the field
// keeps its width whatever the status says.
TEST_F(FlowSettingsPanelTest, TheScheduleCardSettlesWhileACronIsTyped) {
    environment.addBuiltInWorkflow("morning", testing::testFlowYaml("morning", "[{type: schedule, cron: \"0 9 * * 1\"}]"));
    startShell();
    // Collects the warnings QML prints during the test, such as those about layouts that do not
    // come to rest.
    testing::QmlWarningRecorder warnings;
    QStringList seen;
    // Takes the warnings after each step and labels them with it, so a failure tells which key at
    // which size caused it.
    const auto settle = [&](const QString& after) {
        testing::waitForFrame(window(), 1000);
        for (const QString& line : warnings.take()) seen.append(after + ": " + line);
    };

    for (const QSize size : {QSize(1100, 760), QSize(1280, 820), QSize(1600, 1000)}) {
        const QString at = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        window()->resize(size);
        showSettings("morning");
        QQuickItem* cron = item("cronRow");
        ASSERT_NE(cron, nullptr) << at.toStdString();
        QQuickItem* field = findItemBelow(cron, "settingField");
        QQuickItem* status = findItemBelow(cron, "settingStatus");
        reveal(item("scheduleSettingsCard"));

        findItemBelow(item("scheduleToggle"), "toggleSwitch")->forceActiveFocus(Qt::TabFocusReason);
        // Flips the switch once per size, so the stored state alternates and the sizes do not all
        // run with the schedule the same way.
        QTest::keyClick(window(), Qt::Key_Space);
        settle(at + " switch");
        field->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window(), Qt::Key_Backspace);
        settle(at + " clear");
        // Measured with the field empty; every later width is held against it, so a longer status
        // must not squeeze the field.
        const qreal fieldWidth = field->width();
        for (const QChar key : QStringLiteral("0 8 * * *")) {
            QTest::keyClick(window(), key.toLatin1());
            settle(QStringLiteral("%1 key '%2'").arg(at, key));
            EXPECT_EQ(field->width(), fieldWidth) << at.toStdString() << " after '" << key.toLatin1() << "', status "
                                                  << textOf(status).toStdString();
            // Whether the status wraps depends on the window's width, so these checks apply only
            // where it does.
            if (status->property("lineCount").toInt() > 1) {
                // A wrapped status starts no higher than the field and stays inside its row.
                EXPECT_GE(status->y(), field->y()) << at.toStdString();
                EXPECT_LE(status->y() + status->height(), cron->height()) << at.toStdString();
                if (key == '8') {
                    EXPECT_FALSE(isBlank(saveScreenshot(window(), "flow-settings-cron-wrapped-" + at)));
                }
            }
        }
        // One line again: its middle is the field's.
        EXPECT_EQ(textOf(status), "Custom") << at.toStdString();
        // Compared in scene coordinates, as each item's own y is relative to its parent. One pixel
        // of difference is allowed for rounding.
        EXPECT_NEAR(status->mapToScene(QPointF(0, status->height() / 2)).y(),
                    field->mapToScene(QPointF(0, field->height() / 2)).y(), 1.0)
            << at.toStdString();
    }
    // Joined into one message, so a failure lists all the warnings with the steps they followed.
    EXPECT_TRUE(seen.isEmpty()) << seen.join("\n").toStdString();
}

}  // namespace
}  // namespace vantrel
