// The keys that move through a page change nothing: on every page and sheet with controls below the
// fold, reached with the focus on a control near its top that the person did not choose (as
// "Check settings" leaves the settings page), Page Down, Space, End, Down and Home, several times
// each, change no stored setting or workflow value and press no button (no download starts, no
// sheet opens or closes, no page changes). They take the page to its foot and back to its top, the
// page's area holding the focus, ringed. At 1100×760 and 1280×820 (the settings window at its own
// size).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QTest>

#include "ScrollingScreensFixture.h"
#include "main/EdgeClick.h"
#include "main/FocusCheck.h"

namespace vantrel {
namespace {

namespace vt = vantrel::testing;
using vt::Shown;

// What the keys must leave as it was: every file of the data root but the audit log's database,
// and the store's settings, profile, workflows, proposals, installs and page.
struct Stored {
    std::map<std::string, std::string> files;
    std::string appSettings;
    ClientProfileDocument profile;
    std::vector<FlowSummary> flows;
    std::vector<ApprovalProposal> proposals;
    ScriptDependencyState runtimes;
    LocalLLMState localLLM;
    SidebarSelection selection;
    std::optional<std::string> error;
    bool authorizing = false;
    bool resetting = false;
};

// A screen, opened as a person opens it, and the control near its top that has the focus then:
// its first Tab stop, or the one named.
struct PageCase {
    const char* name;
    Shown (vt::ScrollingScreensFixture::*open)();
    const char* firstControl = nullptr;
};

void PrintTo(const PageCase& page, std::ostream* out) { *out << page.name; }

// Keys pressed from the start: `first` once each in order, then `toFoot` in turn until the page
// stands at its foot, and each of them twice more there.
struct Round {
    const char* name;
    std::vector<Qt::Key> first;
    std::vector<Qt::Key> toFoot;
};

const Round kRounds[] = {
    {"Down, Page Down, then End", {Qt::Key_Down, Qt::Key_PageDown}, {Qt::Key_End}},
    {"Down, then Page Down and Space in turn", {Qt::Key_Down}, {Qt::Key_PageDown, Qt::Key_Space}},
    {"Space, Down, then End", {Qt::Key_Space, Qt::Key_Space, Qt::Key_Down, Qt::Key_Down}, {Qt::Key_End}},
};
// More presses than any page needs to reach its foot.
constexpr int kMostPresses = 40;

const char* keyName(Qt::Key key) {
    switch (key) {
    case Qt::Key_Down: return "Down";
    case Qt::Key_PageDown: return "Page Down";
    case Qt::Key_Space: return "Space";
    case Qt::Key_End: return "End";
    case Qt::Key_Home: return "Home";
    default: return "a key";
    }
}

class PageKeysTest : public vt::ScrollingScreensFixture, public ::testing::WithParamInterface<PageCase> {
public:
    // The settings page as "Check settings" on Home opens it.
    Shown settingsFromHome() {
        homePage();
        click(item("checkSettingsButton"));
        return settingsPage();
    }

protected:
    Stored stored() {
        Stored now;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(environment.dataRoot())) {
            if (!entry.is_regular_file() || entry.path().filename().string().starts_with("vantrel.sqlite")) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            now.files[entry.path().lexically_relative(environment.dataRoot()).string()] = bytes.str();
        }
        DashboardStore& store = dashboard();
        now.appSettings = store.appSettings().toJSON().dump();
        now.profile = store.clientProfile();
        now.flows = store.flows();
        if (const FlowRunSession* run = store.runSession(vt::kScreensFlowID)) now.proposals = run->approvalItems;
        now.runtimes = store.scriptDependencyState();
        now.localLLM = store.localLLMState();
        now.selection = store.selection();
        now.error = store.lastErrorMessage();
        now.authorizing = store.isAuthorizingGoogle();
        now.resetting = store.isResettingLocalData();
        return now;
    }

    // What differs from `before`, and what was pressed since the screen was shown: an empty text
    // when nothing.
    std::string changes(const Stored& before, const Shown& shown) {
        const Stored now = stored();
        std::string changed;
        const auto note = [&](bool same, const std::string& what) {
            if (!same) changed += "\n  " + what;
        };
        for (const auto& [path, bytes] : now.files) {
            const auto was = before.files.find(path);
            note(was != before.files.end() && was->second == bytes, path + " was written");
        }
        note(now.files.size() == before.files.size(), "a file of the data root went away");
        note(now.appSettings == before.appSettings, "the settings changed: " + now.appSettings);
        note(now.profile == before.profile, "the client profile changed");
        note(now.flows == before.flows, "a workflow's values changed");
        note(now.proposals == before.proposals, "a proposal was ticked or renamed");
        note(now.runtimes == before.runtimes, "a runtime's install started: " + now.runtimes.lastActionLog);
        note(now.localLLM == before.localLLM, "the local model server's setup started");
        note(now.selection == before.selection, "another page opened: " + pageName().toStdString());
        note(now.error == before.error, "an error showed: " + now.error.value_or(""));
        note(now.authorizing == before.authorizing, "a Google sign-in started");
        note(now.resetting == before.resetting, "the local data's reset started");
        for (const auto& request : environment.peer.requests())
            note(request.path.find("/downloads/") == std::string::npos, "a download was asked for: " + request.path);
        note(vt::openPopups(shown.window) == popupsAtStart, "a sheet, menu or question opened or closed");
        note(shown.window->isVisible(), "the window closed");
        return changed;
    }

    // The page at its top, and its first control given the focus as a page that opens gives it.
    void startAtTheTop(const Shown& shown, const std::string& at) {
        const char* name = GetParam().firstControl;
        QQuickItem* first = name ? vt::findItemBelow(shown.area, name) : shown.area->nextItemInFocusChain(true);
        ASSERT_TRUE(first && shown.area->isAncestorOf(first)) << at << ": the page has no control";
        shown.area->setProperty("contentY", vt::topExtent(shown.area));
        first->forceActiveFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(vt::waitUntilScrollingRests(shown.window)) << at;
        ASSERT_EQ(shown.window->activeFocusItem(), first) << at;
    }

    // Presses the key; false, with the failure, when the screen went away.
    bool press(const Shown& shown, Qt::Key key, const Stored& before, const std::string& at) {
        QTest::keyClick(shown.window, key);
        vt::waitUntilScrollingRests(shown.window);
        if (area) return true;
        ADD_FAILURE() << at << ", " << keyName(key) << ": the screen went away" << changes(before, shown);
        return false;
    }

    bool atFoot(const Shown& shown) const {
        return std::abs(shown.area->property("contentY").toReal() - vt::bottomExtent(shown.area)) < 0.5;
    }
    bool atTop(const Shown& shown) const {
        return std::abs(shown.area->property("contentY").toReal() - vt::topExtent(shown.area)) < 0.5;
    }

    // The page's area holds the focus, ringed, and nothing changed.
    void expectAreaRingedAndNothingChanged(const Shown& shown, const Stored& before, const std::string& at) {
        EXPECT_EQ(shown.window->activeFocusItem(), shown.area)
            << at << ": the focus is on " << vt::focusName(shown.window->activeFocusItem()).toStdString();
        EXPECT_TRUE(vt::waitUntil([&] { return vt::focusFault(shown.window).isEmpty(); }))
            << at << ": " << vt::focusFault(shown.window).toStdString();
        EXPECT_EQ(changes(before, shown), "") << at;
    }

    std::vector<QQuickItem*> popupsAtStart;
    // The screen's scrolling area while it is there: a key that closes a sheet takes it away.
    QPointer<QQuickItem> area;
};

TEST_P(PageKeysTest, KeysThatMoveThroughThePageChangeNothing) {
    const Shown shown = (this->*GetParam().open)();
    ASSERT_NE(shown.area, nullptr);
    QQuickWindow* window = shown.window;
    // The page's first control has the focus, which the person did not give it.
    if (window == this->window() && pageName() == "settingsPage") {
        ASSERT_TRUE(vt::waitUntil([&] { return shown.area->isAncestorOf(window->activeFocusItem()); }))
            << "\"Check settings\" left the focus on " << vt::focusName(window->activeFocusItem()).toStdString();
    }
    area = shown.area;
    popupsAtStart = vt::openPopups(window);
    dashboard().libraryPreferencesSaver().waitUntilIdle();
    const Stored before = stored();
    const auto screenshot = [&](const char* when) {
        vt::saveScreenshot(window, QStringLiteral("page-keys-%1-%2-%3x%4")
                                       .arg(GetParam().name, when)
                                       .arg(window->width())
                                       .arg(window->height()));
    };
    for (const QSize size : {QSize(1100, 760), QSize(1280, 820)}) {
        if (window == this->window()) {
            window->resize(size);
            ASSERT_TRUE(vt::waitUntil([&] { return window->contentItem()->size() == QSizeF(size); }));
        }
        ASSERT_TRUE(vt::waitForSettledLayout(window, shown.scope));
        const std::string where =
            QStringLiteral("%1 at %2x%3").arg(GetParam().name).arg(window->width()).arg(window->height()).toStdString();
        for (const Round& round : kRounds) {
            const std::string at = where + ", " + round.name;
            ASSERT_NO_FATAL_FAILURE(startAtTheTop(shown, at));
            for (const Qt::Key key : round.first)
                if (!press(shown, key, before, at)) return;
            if (&round == &kRounds[0]) screenshot("page-down");
            for (int presses = 0; presses < kMostPresses && !atFoot(shown); ++presses)
                if (!press(shown, round.toFoot[presses % round.toFoot.size()], before, at)) return;
            EXPECT_TRUE(atFoot(shown)) << at << ": the page stopped at " << shown.area->property("contentY").toReal()
                                       << ", its foot is at " << vt::bottomExtent(shown.area);
            for (const Qt::Key key : {round.toFoot.front(), round.toFoot.back(), Qt::Key_Down, Qt::Key_Down}) {
                if (!press(shown, key, before, at)) return;
                EXPECT_TRUE(atFoot(shown)) << at << ", " << keyName(key) << " at the foot";
            }
            if (&round == &kRounds[0]) screenshot("foot");
            expectAreaRingedAndNothingChanged(shown, before, at + ", at the foot");
            for (int presses = 0; presses < 3; ++presses)
                if (!press(shown, Qt::Key_Home, before, at)) return;
            EXPECT_TRUE(atTop(shown)) << at << ": Home left the page at " << shown.area->property("contentY").toReal();
            expectAreaRingedAndNothingChanged(shown, before, at + ", back at the top");
        }
        if (window != this->window()) break;
    }
}

const PageCase kPages[] = {
    {"settingsPage", static_cast<Shown (vt::ScrollingScreensFixture::*)()>(&PageKeysTest::settingsFromHome)},
    {"settingsWindow", &vt::ScrollingScreensFixture::settingsWindow},
    {"clientProfileTab", &vt::ScrollingScreensFixture::clientProfileTab},
    {"flowSettings", &vt::ScrollingScreensFixture::flowSettings},
    {"approvalTable", &vt::ScrollingScreensFixture::approvalTable, "selectAllCheckBox"},
    {"runDetailSheet", &vt::ScrollingScreensFixture::runDetailSheet},
    {"stepDetailSheet", &vt::ScrollingScreensFixture::stepDetailSheet},
};

INSTANTIATE_TEST_SUITE_P(Pages, PageKeysTest, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel
