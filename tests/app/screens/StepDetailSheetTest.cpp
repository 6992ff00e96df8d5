/*
 * Drives the step detail sheet inside a running shell: what it shows for a step's fields, how it
 * closes, and where the focus and its rings go. SetUp adds a one-step workflow, starts the shell
 * and leaves the flow's Settings tab showing, which the helpers rely on. Three of the tests write
 * a StepPresentation straight into the tab's selectedStep, so the sheet can show steps the
 * workflow doesn't have; the last one opens it from the step's row. The same property tells when
 * the sheet has closed: it is empty again.
 */
#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQmlProperty>

#include "FlowScreensFixture.h"
#include "dashboard/presentation/PresentationMaps.h"
#include "main/FocusCheck.h"
#include "main/TextPointer.h"

namespace vantrel {
namespace {

using testing::findItemBelow;
using testing::isBlank;
using testing::itemsWithoutAccessibleName;
using testing::saveScreenshot;

// Numbers its entries from 0, so a test can work out a row's text from its index:
// keyValues("fetch-config", 3) ends with "fetch-config-2", "key_2", "value 2". A count of 0 gives
// an empty list.
std::vector<StepKeyValuePresentation> keyValues(const std::string& prefix, int count) {
    std::vector<StepKeyValuePresentation> items;
    for (int i = 0; i < count; ++i) {
        items.push_back({prefix + "-" + std::to_string(i), "key_" + std::to_string(i), "value " + std::to_string(i)});
    }
    return items;
}

class StepDetailSheetTest : public testing::FlowScreensFixture {
protected:
    void SetUp() override {
        // One step, for its row on the Settings tab to open the sheet from.
        environment.addBuiltInWorkflow("plain", "flow:\n  id: plain\n  name: plain flow\n  version: 1.0.0\n"
                                                "  triggers: []\n  steps:\n"
                                                "    - {id: search, name: Search mail, type: gmail-search}\n");
        startShell();
        ASSERT_TRUE(show(SidebarSelection::flow("plain"), "flowDetailPage"));
        click(item("tabSettings"));
        ASSERT_TRUE(testing::waitUntil([&] { return item("settingsTab") != nullptr; }));
    }

    // Looked up afresh on each call. open() and closed() use the result without a null check,
    // which holds because SetUp ends by waiting for this item.
    QQuickItem* panel() { return item("settingsTab"); }

    // Opens the sheet on the step as the step overview does, and waits until it shows.
    QObject* open(const StepPresentation& step) {
        // Setting the property is what opens the sheet; the step goes in as the map the QML side
        // reads, not as the C++ struct.
        panel()->setProperty("selectedStep", stepPresentationMap(step));
        QObject* sheet = nullptr;
        testing::waitUntil([&] {
            sheet = testing::descendant(item("stepDetailSheetLoader"), "stepDetailSheet");
            if (!sheet) {
                // When the search by name finds nothing, the loader's own item is taken instead.
                // It is read as a QObject because the sheet need not be a QQuickItem.
                auto* loader = item("stepDetailSheetLoader");
                sheet = loader ? loader->property("item").value<QObject*>() : nullptr;
            }
            return sheet && sheet->property("opened").toBool();
        });
        testing::waitForFrame(window());
        // Null when no sheet turned up before the wait ran out, so the tests assert on it before
        // they look inside.
        return sheet;
    }

    // An item of the open sheet.
    QQuickItem* inSheet(QObject* sheet, const QString& name) {
        // The sheet is handled as a plain QObject, so the search for items starts at its
        // contentItem.
        auto* content = sheet ? sheet->property("contentItem").value<QQuickItem*>() : nullptr;
        return findItemBelow(content, name);
    }

    // Waits for the tab's selectedStep to be empty, and doesn't look at the sheet itself. QML's
    // undefined arrives as an invalid QVariant and its null as one of type Nullptr, so both forms
    // count as empty.
    bool closed() {
        return testing::waitUntil([&] {
            const QVariant selected = panel()->property("selectedStep");
            return !selected.isValid() || selected.isNull() || selected.typeId() == QMetaType::Nullptr;
        });
    }
};

TEST_F(StepDetailSheetTest, AStepWithoutEntriesShowsThreeEmptySectionsAndNoOutputs) {
    StepPresentation step;
    step.id = "extract";
    step.title = "Extract";
    step.type = "pdf-extract";
    step.role = "pdf-extract";
    QObject* sheet = open(step);
    ASSERT_NE(sheet, nullptr);

    struct Case {
        QString section;
        QString text;
    };
    for (const Case& c : {Case{"actionSection", "This step has no action information"},
                          Case{"inputsSection", "This step has no inputs information"},
                          Case{"configSection", "This step has no config information"}}) {
        QQuickItem* section = inSheet(sheet, c.section);
        ASSERT_NE(section, nullptr) << c.section.toStdString();
        EXPECT_EQ(section->property("subtitle").toString(), "None");
        EXPECT_EQ(textOf(findItemBelow(section, "emptySectionText")), c.text);
    }
    // The loader is there but hidden, and the card it would hold doesn't exist at all, which is
    // why one check is on visibility and the other on null.
    EXPECT_FALSE(inSheet(sheet, "outputsLoader")->isVisible());
    EXPECT_EQ(inSheet(sheet, "outputsCard"), nullptr);
    EXPECT_FALSE(inSheet(sheet, "stepNetworkBadge")->isVisible());
    // Type and Role side by side in one row.
    QQuickItem* type = inSheet(sheet, "metaCard-Type");
    QQuickItem* role = inSheet(sheet, "metaCard-Role");
    ASSERT_TRUE(type && role);
    // Same y, same width and a smaller x: two equal columns with Type on the left.
    EXPECT_EQ(type->y(), role->y());
    EXPECT_LT(type->x(), role->x());
    EXPECT_EQ(type->width(), role->width());
    // With no capabilities the card is left out, rather than shown with an empty value.
    EXPECT_EQ(inSheet(sheet, "metaCard-Capabilities"), nullptr);

    click(inSheet(sheet, "sheetCloseButton"));
    EXPECT_TRUE(closed());
}

TEST_F(StepDetailSheetTest, ItemsOutputsAndLongValuesShowAsTheStepGivesThem) {
    StepPresentation step;
    step.id = "fetch";
    step.title = "Fetch mail";
    step.type = "gmail-search";
    step.role = "gmail-search";
    step.accent = StepAccent::llm;
    step.actionItems = keyValues("fetch-action", 1);
    step.configItems = keyValues("fetch-config", 3);
    step.capabilities = {};
    // Twelve names, "network.capability-0" to "network.capability-11", make a text too long for
    // the card's two lines. The last name is looked for below to show that the full text is still
    // there.
    for (int i = 0; i < 12; ++i) step.capabilities.push_back("network.capability-" + std::to_string(i));
    step.requiresNetwork = true;
    // Zero is a value to show, not a missing one: the card must read "0 min".
    step.replacesManualMinutes = 0;
    // The empty last member leaves the output without a schema, which brings up the "No additional
    // schema defined" text.
    step.outputItems = {StepOutputPresentation{"fetch-output-0", "messages", "list", {}}};
    QObject* sheet = open(step);
    ASSERT_NE(sheet, nullptr);

    EXPECT_EQ(inSheet(sheet, "actionSection")->property("subtitle").toString(), "1 items");
    EXPECT_FALSE(findItemBelow(inSheet(sheet, "actionSection"), "itemDivider")->isVisible());
    QQuickItem* config = inSheet(sheet, "configSection");
    EXPECT_EQ(config->property("subtitle").toString(), "3 items");
    for (int i = 0; i < 3; ++i) {
        QQuickItem* row = findItemBelow(config, QStringLiteral("keyValue%1").arg(i));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(textOf(findItemBelow(row, "itemKey")), QStringLiteral("key_%1").arg(i));
        // Dividers stand between rows, so the last row has none: with three entries, rows 0 and 1
        // show one and row 2 doesn't. The single action above has none for the same reason.
        EXPECT_EQ(findItemBelow(row, "itemDivider")->isVisible(), i < 2) << i;
    }

    QQuickItem* outputs = inSheet(sheet, "outputsCard");
    ASSERT_NE(outputs, nullptr);
    EXPECT_EQ(outputs->property("subtitle").toString(), "1 items");
    EXPECT_EQ(textOf(findItemBelow(outputs, "noSchemaText")), "No additional schema defined");
    EXPECT_FALSE(findItemBelow(outputs, "outputDivider")->isVisible());
    EXPECT_TRUE(inSheet(sheet, "stepNetworkBadge")->isVisible());
    EXPECT_EQ(textOf(findItemBelow(inSheet(sheet, "metaCard-Manual Time"), "metaValue")), "0 min");

    // Too long for two lines: cut, and whole in the hover help.
    QQuickItem* value = findItemBelow(inSheet(sheet, "metaCard-Capabilities"), "metaValue");
    ASSERT_NE(value, nullptr);
    EXPECT_TRUE(value->property("truncated").toBool());
    EXPECT_LE(value->property("lineCount").toInt(), 2);
    // The text property keeps the full string even when the drawn text is cut, so it can be
    // compared with the tooltip.
    const QString whole = textOf(value);
    EXPECT_TRUE(whole.endsWith("network.capability-11"));
    // ToolTip.text is an attached property. Its name resolves only through the imports of the
    // item's QML context, so that context has to be passed along.
    EXPECT_EQ(QQmlProperty(value, "ToolTip.text", qmlContext(value)).read().toString(), whole);

    EXPECT_EQ(itemsWithoutAccessibleName(window()), QStringList{});
    EXPECT_FALSE(isBlank(saveScreenshot(window(), "step-detail-sheet")));

    QTest::keyClick(window(), Qt::Key_Escape);
    EXPECT_TRUE(closed());
}

// A click into a value of the step's lists, cut by the sheet's edge, leaves the sheet where it is.
TEST_F(StepDetailSheetTest, AClickIntoAValueCutByTheSheetsEdgeLeavesTheSheetWhereItIs) {
    StepPresentation step;
    step.id = "fetch";
    step.title = "Fetch mail";
    step.type = "gmail-search";
    step.role = "gmail-search";
    // Thirty rows make the list long enough for row 20 to have others on both sides of it.
    step.configItems = keyValues("fetch-config", 30);
    QObject* sheet = open(step);
    ASSERT_NE(sheet, nullptr);
    QQuickItem* value = findItemBelow(findItemBelow(inSheet(sheet, "configSection"), "keyValue20"), "itemValue");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(testing::scrollFromClickOnCutText(window(), inSheet(sheet, "sheetScrollArea"), value), 0);
    // Shows that the click did reach the value, so the 0 above can't come from a click that
    // missed. Escape must then close the sheet even with the focus inside that value.
    EXPECT_TRUE(value->hasActiveFocus());
    QTest::keyClick(window(), Qt::Key_Escape);
    EXPECT_TRUE(closed());
}

// Opened by Enter on its row, the sheet puts the focus on its scrolling area, ringed, and Escape
// gives it back to the row; opened by a click, it rings nothing, nor does the row it gives it back to.
TEST_F(StepDetailSheetTest, OpenedByEnterTheSheetRingsItsScrollingAreaAndByAClickNothing) {
    QQuickItem* row = item("stepRow0");
    ASSERT_NE(row, nullptr);
    // Tab is pressed until the row has the focus, 80 times at most, so a row that Tab never
    // reaches ends in the failed assert below instead of an endless loop.
    for (int i = 0; i < 80 && window()->activeFocusItem() != row; ++i) QTest::keyClick(window(), Qt::Key_Tab);
    ASSERT_EQ(window()->activeFocusItem(), row);
    QTest::keyClick(window(), Qt::Key_Return);
    QQuickItem* area = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] {
        // Looked up again on each try, since the area doesn't exist until the sheet has been
        // loaded.
        area = item("sheetScrollArea");
        return area && window()->activeFocusItem() == area;
    })) << testing::focusName(window()->activeFocusItem()).toStdString();
    EXPECT_TRUE(testing::waitUntil([&] { return testing::focusFault(window()).isEmpty(); }))
        << testing::focusFault(window()).toStdString();
    saveScreenshot(window(), "step-detail-sheet-opened-by-enter");
    QTest::keyClick(window(), Qt::Key_Escape);
    ASSERT_TRUE(closed());
    // closed() only tells that the selection is empty; the focus may return to the row later, so
    // it gets a wait of its own.
    EXPECT_TRUE(testing::waitUntil([&] { return window()->activeFocusItem() == row; }));
    EXPECT_TRUE(testing::waitUntil([&] { return testing::focusFault(window()).isEmpty(); }))
        << testing::focusFault(window()).toStdString();

    click(row);
    ASSERT_TRUE(testing::waitUntil([&] { return item("sheetScrollArea") != nullptr; }));
    // That no ring shows can't be waited for, as it would be true before anything is drawn. A
    // frame is let through first, so that a ring due to appear would be found.
    testing::waitForFrame(window());
    std::vector<QQuickItem*> rings;
    testing::collectShownRings(window()->contentItem(), rings);
    EXPECT_TRUE(rings.empty()) << testing::focusName(rings.empty() ? nullptr : rings.front()).toStdString();
    // Escape gives the focus back to the row, which the click left unringed.
    QTest::keyClick(window(), Qt::Key_Escape);
    EXPECT_TRUE(closed());
    EXPECT_TRUE(testing::waitUntil([&] { return window()->activeFocusItem() == row; }));
    testing::waitForFrame(window());
    // Emptied so that the second check sees just the rings shown after closing, not those
    // collected while the sheet was open.
    rings.clear();
    testing::collectShownRings(window()->contentItem(), rings);
    EXPECT_TRUE(rings.empty()) << testing::focusName(rings.empty() ? nullptr : rings.front()).toStdString();
}

}  // namespace
}  // namespace vantrel
