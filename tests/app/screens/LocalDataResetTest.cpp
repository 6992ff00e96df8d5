/*
 * Drives the local data reset on the settings page through real clicks and key presses, then
 * checks the page and the store. The page holds whether the sheet is open and the typed word,
 * while the store holds whether a reset is running, which the settings pages of both windows
 * follow. A test opens the sheet first, then types or clicks on it, and after confirming waits for
 * the store's flag to clear before it reads the outcome. A second fixture swaps in a service that
 * fails.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "SettingsScreenFixture.h"
#include "environment/LocalDataResetService.h"

namespace vantrel {
namespace {

using testing::findUnder;
using testing::isBlank;
using testing::itemsWithoutAccessibleName;
using testing::saveScreenshot;

// Sheet controls are searched for from the window's content item, because they are not children of
// the page. Each helper looks its item up again on every call, so a sheet that has been closed and
// reopened is not reached through an old pointer.
class LocalDataResetTest : public testing::SettingsScreenFixture {
protected:
    // Both windows' settings pages have a button with this name; pass a page to choose which one
    // is meant.
    QQuickItem* deleteButton(QQuickItem* under = nullptr) { return item("deleteLocalDataButton", under); }
    QQuickItem* confirmButton() { return findUnder(window->contentItem(), "confirmResetButton"); }
    QQuickItem* field() { return findUnder(window->contentItem(), "resetConfirmationField"); }
    bool sheetOpen(QQuickItem* onPage = nullptr) {
        return (onPage ? onPage : page)->property("isShowingResetSheet").toBool();
    }

    // The confirm button may not exist until the sheet has opened, hence the null check before its
    // visibility. ASSERT_TRUE needs a function that returns void, so this cannot hand the button
    // back.
    void openSheet() {
        click(deleteButton());
        ASSERT_TRUE(testing::waitUntil([this] { return confirmButton() && confirmButton()->isVisible(); }));
        waitForFrame(window);
    }

    // Types into the sheet's field through the keyboard, as a person does.
    void type(const QString& text) {
        // Key events sent to the window go to the item with focus, so the field must have it
        // first. The toLatin1 call limits the text to Latin-1 characters.
        field()->forceActiveFocus();
        for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
        waitForFrame(window);
    }

    // Clicks a control of the sheet, which lives on the window's overlay rather than the page.
    void clickOnSheet(QQuickItem* target) {
        // The centre is worked out once, so the target must have stopped moving or the click would
        // land where it used to be. Mouse events take window coordinates, hence the mapping to the
        // scene.
        EXPECT_TRUE(testing::waitUntilStill(target)) << target->objectName().toStdString();
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        waitForFrame(window);
    }

    // This returns true at once when no reset is running, so call it only after the click that
    // starts one.
    bool waitForResetEnd() {
        return testing::waitUntil([this] { return !store().isResettingLocalData(); });
    }
};

TEST_F(LocalDataResetTest, TheCaptionNamesTheDataRootInUse) {
    const QString caption = item("localDataCaption")->property("text").toString();
    // The test's own root, not the usual one: the reset removes whatever root is in force.
    const QString root = QString::fromStdString(environment.dataRoot().generic_string());
    // Only the start and end of the caption are fixed here; the wording between them can change
    // freely.
    EXPECT_TRUE(caption.startsWith("Deletes everything under `" + root + "`, including `app-settings.json`"))
        << caption.toStdString();
    EXPECT_TRUE(caption.endsWith("and the Ollama server and model data Vantrel downloaded.")) << caption.toStdString();
    EXPECT_EQ(deleteButton()->property("text").toString(), "Delete local data");
}

TEST_F(LocalDataResetTest, OnlyTheExactWordEnablesConfirm) {
    openSheet();
    EXPECT_TRUE(field()->hasActiveFocus());
    EXPECT_EQ(confirmButton()->property("text").toString(), "Confirm delete");
    EXPECT_FALSE(confirmButton()->isEnabled());
    auto shot = saveScreenshot(window, "settings-reset-sheet");
    EXPECT_FALSE(isBlank(shot));
    EXPECT_TRUE(itemsWithoutAccessibleName(window).isEmpty()) << itemsWithoutAccessibleName(window).join(", ").toStdString();

    // The near misses cover wrong case, a space on either side and a missing last letter. The
    // exact word comes last.
    for (const QString& typed : {QString("delete"), QString("Delete"), QString(" DELETE"), QString("DELETE "),
                                 QString("DELET"), QString("DELETE")}) {
        // Clearing the page's property also empties the field. Without it the entries would run
        // together, the second reading "deleteDelete".
        page->setProperty("resetConfirmationText", "");
        type(typed);
        EXPECT_EQ(page->property("resetConfirmationText").toString(), typed);
        EXPECT_EQ(confirmButton()->isEnabled(), typed == "DELETE") << typed.toStdString();
    }
}

TEST_F(LocalDataResetTest, EveryWayOfClosingDropsTheTypedWord) {
    // Cancel, Escape and a click outside the sheet.
    const std::vector<std::function<void()>> closers = {
        [this] { clickOnSheet(findUnder(window->contentItem(), "cancelResetButton")); },
        [this] { QTest::keyClick(window, Qt::Key_Escape); waitForFrame(window); },
        [this] { QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5)); waitForFrame(window); },
    };
    // The index printed on failure names the closer: 0 is Cancel, 1 is Escape, 2 is the click at
    // (5, 5).
    for (std::size_t at = 0; at < closers.size(); ++at) {
        openSheet();
        type("DELETE");
        ASSERT_TRUE(confirmButton()->isEnabled());
        closers[at]();
        EXPECT_TRUE(testing::waitUntil([this] { return !sheetOpen(); })) << at;
        EXPECT_EQ(page->property("resetConfirmationText").toString(), "") << at;
        EXPECT_FALSE(store().isResettingLocalData()) << at;

        // Opening the sheet again shows that the field itself was emptied too; a leftover word
        // would leave confirm enabled straight away.
        openSheet();
        EXPECT_EQ(field()->property("text").toString(), "") << at;
        EXPECT_FALSE(confirmButton()->isEnabled()) << at;
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(testing::waitUntil([this] { return !sheetOpen(); }));
    }
}

TEST_F(LocalDataResetTest, WhileAResetRunsBothPagesReadDeletingAndCannotStartAnother) {
    // Selected before the main window is shown, so that its settings page is there to be found.
    store().setSelection(SidebarSelection::settings());
    shell->showMainWindow();
    QQuickWindow* main = shell->mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main, testing::kStateTimeoutMs));
    QQuickItem* mainPage = findUnder(main->contentItem(), "settingsPage");
    ASSERT_NE(mainPage, nullptr);

    openSheet();
    // The main window is the active one now; the typed word is the page's state.
    page->setProperty("resetConfirmationText", "DELETE");
    ASSERT_TRUE(confirmButton()->isEnabled());
    // Setting the flag directly keeps the running state steady for the checks, with no real
    // deletion that could finish midway.
    store().setResettingLocalData(true);
    waitForFrame(window);
    for (QQuickItem* button : {deleteButton(), deleteButton(mainPage)}) {
        EXPECT_EQ(button->property("text").toString(), QString("Deleting\u2026"));
        EXPECT_FALSE(button->isEnabled());
    }
    EXPECT_EQ(confirmButton()->property("text").toString(), QString("Deleting\u2026"));
    EXPECT_FALSE(confirmButton()->isEnabled());
    store().setResettingLocalData(false);
    // The typed word outlives the flag, so confirm is enabled again without retyping.
    EXPECT_TRUE(confirmButton()->isEnabled());
    EXPECT_TRUE(deleteButton(mainPage)->isEnabled());
}

TEST_F(LocalDataResetTest, ConfirmClosesTheSheetThenResetsToDefaults) {
    editSettings([](AppSettings& settings) { settings.localLLMModel = "llama3.2:3b"; });
    store().setSelection(SidebarSelection::home());
    store().setLastErrorMessageText(QStringLiteral("an earlier failure"));

    openSheet();
    type("DELETE");
    // Starts as true so that the test fails if the signal never reports a start.
    bool sheetOpenAtStart = true;
    // Fetched while the sheet is open, since a lookup during the reset might no longer find the
    // field.
    QQuickItem* typedInto = field();
    // The signal fires when the flag is set and again when it clears; the check inside keeps only
    // the start. At that moment the sheet must be closed and its field hidden.
    const auto watch = QObject::connect(&store(), &DashboardStore::isResettingLocalDataChanged, page, [&] {
        if (store().isResettingLocalData()) sheetOpenAtStart = sheetOpen() || typedInto->isVisible();
    });
    clickOnSheet(confirmButton());
    QObject::disconnect(watch);
    EXPECT_FALSE(sheetOpenAtStart);
    ASSERT_TRUE(waitForResetEnd());
    // Lets events still queued when the flag cleared run before the final state is read.
    QCoreApplication::processEvents();

    EXPECT_EQ(store().selection(), SidebarSelection::settings());
    EXPECT_FALSE(store().lastErrorMessage());
    EXPECT_EQ(store().appSettings().localLLMModel, AppSettings{}.localLLMModel);
    EXPECT_TRUE(deleteButton()->isEnabled());
    EXPECT_EQ(deleteButton()->property("text").toString(), "Delete local data");
}

class FailingLocalDataResetTest : public LocalDataResetTest {
protected:
    void adjustServices(DashboardServices& services) override {
        services.localDataResetService =
            std::make_shared<LocalDataResetService>(environment.secrets, []() -> std::filesystem::path {
                // The body has no return statement, so the lambda has to spell out its path return
                // type. The message of this exception is the text the error line is expected to
                // show.
                throw std::runtime_error("The data folder could not be located.");
            });
    }
};

TEST_F(FailingLocalDataResetTest, AFailedResetShowsItsMessageAndAllowsAnotherTry) {
    openSheet();
    type("DELETE");
    clickOnSheet(confirmButton());
    ASSERT_TRUE(waitForResetEnd());
    EXPECT_EQ(store().selection(), SidebarSelection::settings());

    // The main window's error line carries the message.
    shell->showMainWindow();
    // The main window is shown only after the reset has failed, so the message must have been kept
    // until then for the line to display it.
    QQuickWindow* main = shell->mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main, testing::kStateTimeoutMs));
    waitForFrame(main);

    QQuickItem* errorLine = findUnder(main->contentItem(), "errorBannerMessage");
    ASSERT_NE(errorLine, nullptr);
    EXPECT_EQ(errorLine->property("text").toString(), "The data folder could not be located.");
    EXPECT_TRUE(errorLine->isVisible());
    // The failure must also clear the running flag, or the button would stay disabled and read as
    // deleting.
    EXPECT_TRUE(deleteButton()->isEnabled());
    EXPECT_EQ(deleteButton()->property("text").toString(), "Delete local data");
}

}  // namespace
}  // namespace vantrel
