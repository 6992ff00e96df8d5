// A seeded random walk over the real window: the shell and store on a temporary data root with the
// built-in workflows, a few runs in the audit log and a receipts run waiting at its approval gate,
// then a few hundred actions a person could take (sidebar rows, tabs, wheel turns, sheets and menus
// opened and closed, window sizes, typing). It fails on a crash, a sanitizer report or any QML
// warning. The seed is printed first; to replay a walk, run this test with
//   VANTREL_RANDOM_WALK_SEED=<seed>   (and, to walk further, VANTREL_RANDOM_WALK_ACTIONS=<count>)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <QGuiApplication>
#include <QQuickWindow>
#include <QRegularExpression>

#include "ReceiptsRunSetup.h"
#include "ShellFixture.h"
#include "main/RecordingDesktopServices.h"
#include "support/ReceiptsMail.h"

namespace vantrel {
namespace {

namespace vt = vantrel::testing;

constexpr const char* kReceiptsID = "receipts-to-folder-v1";
constexpr int kDefaultActions = 300;

// The suite walks one fixed seed, so that a red run always names a fault and not a new path; set
// VANTREL_RANDOM_WALK_SEED to a number to replay a walk, or to "random" to explore a new one.
constexpr std::uint32_t kDefaultSeed = 1;

std::uint32_t seedFromEnvironment() {
    const char* text = std::getenv("VANTREL_RANDOM_WALK_SEED");
    if (!text || !*text) return kDefaultSeed;
    if (std::string_view(text) == "random") return std::random_device{}();
    return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
}

int actionsFromEnvironment() {
    if (const char* text = std::getenv("VANTREL_RANDOM_WALK_ACTIONS")) return std::max(1, std::atoi(text));
    return kDefaultActions;
}

// Items a person may click in the walk: everything that navigates, opens or closes, and nothing
// that starts runs, signs in, deletes local data or opens the desktop's own dialogs.
const QRegularExpression kClickable(
    "^(?!.*-(icon|name|count|text|tag)$)(sidebar(Home|Flows|AuditLog|Settings|Flow-.*|Section-.*)|"
    "tab(Overview|Settings|History)|auditRow-.*|"
    "historyRow\\d+|recentRunRow\\d+|recentActivityRow\\d+|stepRow\\d+|sheetCloseButton|disclosureChevron|"
    "libraryCard-.*|newFolderButton|cancelFolderButton|createFolderButton|folderMenuButton|previewButton|"
    "rowCheckBox|backToFlowButton|goToFlowsButton|viewAuditLogButton|jsonMore|routeRow\\d+)$");
// Menu items that would remove a workflow or a folder end the walk's subject; the rest are fair.
const QRegularExpression kUnsafeMenuItem("^(removeFlowItem|deleteFolderItem)$");
// Fields whose text would reach a server or a secret are left alone.
const QRegularExpression kUntypedField("(URL|Url|url|ClientID|ClientSecret|Token|token|provider|APIKey)");
const QRegularExpression kTypedRow("^(cronRow|folderTemplateRow|gmailAccountRow|gmailQueryRow|targetMonthRow|"
                                   "monthlyBudgetRow|clientNameRow|driveQueryRow|dataPathRow|proposalRow_\\d+|"
                                   "newFolderForm)$");

class RandomWalkTest : public vt::ShellFixture {
protected:
    void SetUp() override {
        desktopServices = std::make_shared<vt::RecordingDesktopServices>();
        vt::prepareReceiptsRun(environment, receiptsRoot.path(), 1000, 100);
        recordRun("python-hello-world-v1", "2024-01-02 08:00", 5, 0);
        recordRun(kReceiptsID, "2024-02-03 09:30", 12, 0.25);
        recordRun("google-workspace-briefing-v1", "2024-03-04 07:15", 3, 0.05);
        environment.realEngine = vt::makeEndToEndEngine(environment.peer, environment.peer, environment.secrets);
        warnings = std::make_unique<vt::QmlWarningRecorder>();
    }

    void TearDown() override {
        warnings.reset();
        vt::ShellFixture::TearDown();
    }

    // ---- What the walk can see.

    // Whether a person could hit the item's centre: shown, not empty, inside the window and inside
    // every clipping ancestor.
    bool reachable(QQuickItem* item) const {
        if (!item->isVisible() || item->width() < 2 || item->height() < 2 || item->opacity() <= 0.01) return false;
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        if (!QRectF(0, 0, window()->width(), window()->height()).contains(centre)) return false;
        for (QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
            if (!up->clip()) continue;
            if (!up->mapRectToScene(QRectF(0, 0, up->width(), up->height())).contains(centre)) return false;
        }
        return true;
    }

    void collect(QQuickItem* item, const std::function<bool(QQuickItem*)>& wanted, std::vector<QQuickItem*>& into) const {
        if (!item->isVisible()) return;
        if (wanted(item) && reachable(item)) into.push_back(item);
        for (QQuickItem* child : item->childItems()) collect(child, wanted, into);
    }

    std::vector<QQuickItem*> items(const std::function<bool(QQuickItem*)>& wanted) const {
        std::vector<QQuickItem*> found;
        collect(window()->contentItem(), wanted, found);
        return found;
    }

    QQuickItem* pick(const std::vector<QQuickItem*>& candidates) {
        if (candidates.empty()) return nullptr;
        return candidates[std::uniform_int_distribution<std::size_t>(0, candidates.size() - 1)(random)];
    }
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    static QString describe(QQuickItem* item) {
        return item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className()) : item->objectName();
    }

    QPoint centreOf(QQuickItem* item) const {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

    // ---- The actions; each returns what it did, or nothing when it found nothing to do.

    QString clickSidebarRow() {
        QQuickItem* row = pick(items([](QQuickItem* item) {
            return item->objectName().startsWith("sidebar") && kClickable.match(item->objectName()).hasMatch();
        }));
        if (!row) return {};
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centreOf(row));
        return "click " + describe(row);
    }

    QString clickTab() {
        QQuickItem* tab = pick(items([](QQuickItem* item) {
            return item->objectName().startsWith("tab") && kClickable.match(item->objectName()).hasMatch();
        }));
        if (!tab) return {};
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centreOf(tab));
        return "click " + describe(tab);
    }

    QString clickAnything() {
        QQuickItem* target = pick(items([](QQuickItem* item) {
            if (item->inherits("QQuickMenuItem")) return !kUnsafeMenuItem.match(item->objectName()).hasMatch();
            if (item->objectName() == "stepActionButton") return item->property("text").toString() == "Go to approval";
            return kClickable.match(item->objectName()).hasMatch();
        }));
        if (!target) return {};
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centreOf(target));
        return "click " + describe(target);
    }

    QString openContextMenu() {
        QQuickItem* card = pick(items([](QQuickItem* item) { return item->objectName().startsWith("libraryCard-"); }));
        if (!card) return {};
        QTest::mouseClick(window(), Qt::RightButton, Qt::NoModifier, card->mapToScene(QPointF(30, 16)).toPoint());
        return "right-click " + describe(card);
    }

    QString turnWheel() {
        const QPointF at(between(0, window()->width() - 1), between(0, window()->height() - 1));
        const int clicks = between(1, 4);
        const int direction = between(0, 3) == 0 ? 120 : -120;  // mostly down, as a reader goes
        for (int click = 0; click < clicks; ++click) vt::wheel(window(), at, direction);
        return QStringLiteral("wheel %1 x %2 at %3,%4").arg(direction).arg(clicks).arg(at.x()).arg(at.y());
    }

    QString typeInField() {
        QQuickItem* field = pick(items([](QQuickItem* item) {
            if (!item->inherits("QQuickTextInput") || kUntypedField.match(item->objectName()).hasMatch()) return false;
            if (!item->property("enabled").toBool() || item->property("readOnly").toBool()) return false;
            for (QQuickItem* up = item->parentItem(); up; up = up->parentItem())
                if (kTypedRow.match(up->objectName()).hasMatch()) return true;
            return false;
        }));
        if (!field) return {};
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centreOf(field));
        static const char kKeys[] = "abcxyz0159 -_*/";
        QString typed;
        for (int i = between(1, 6); i > 0; --i) {
            const char key = kKeys[between(0, static_cast<int>(sizeof(kKeys)) - 2)];
            QTest::keyClick(window(), key);
            typed += QChar::fromLatin1(key);
        }
        if (between(0, 2) == 0) QTest::keyClick(window(), Qt::Key_Backspace);
        return QStringLiteral("type \"%1\" into %2").arg(typed, describe(field->parentItem()));
    }

    QString pressKey() {
        const int key = between(0, 4) == 0 ? Qt::Key_Tab : Qt::Key_Escape;
        QTest::keyClick(window(), static_cast<Qt::Key>(key));
        return key == Qt::Key_Tab ? "Tab" : "Escape";
    }

    QString resizeWindow() {
        const int width = between(1100, 1600);
        const int height = between(760, 1000);
        window()->resize(width, height);
        return QStringLiteral("resize %1x%2").arg(width).arg(height);
    }

    // Opens the About dialog or the settings window by its shortcut and closes it with Escape.
    QString visitOtherWindow() {
        const bool about = between(0, 1) == 0;
        const QString name = about ? "aboutDialog" : "settingsWindow";
        QTest::keyClick(window(), about ? Qt::Key_F1 : Qt::Key_Comma, about ? Qt::NoModifier : Qt::ControlModifier);
        QQuickWindow* other = nullptr;
        // Looked up once shown: the window may be made on first open.
        (void)QTest::qWaitFor([&] {
            for (QWindow* shown : QGuiApplication::topLevelWindows())
                if (shown->objectName() == name && shown->isVisible()) other = qobject_cast<QQuickWindow*>(shown);
            return other != nullptr;
        }, 3000);
        if (!other || !QTest::qWaitForWindowExposed(other)) return "open " + name + " (not shown)";
        vt::waitForFrame(other);
        QTest::keyClick(other, Qt::Key_Escape);
        (void)QTest::qWaitFor([&] { return !other->isVisible(); }, 2000);
        window()->requestActivate();
        return "open and close " + other->objectName() + (other->isVisible() ? " (still open)" : "");
    }

    QString act() {
        struct Choice {
            int weight;
            QString (RandomWalkTest::*action)();
        };
        static const Choice choices[] = {
            {16, &RandomWalkTest::clickSidebarRow}, {14, &RandomWalkTest::clickTab},
            {18, &RandomWalkTest::turnWheel},       {20, &RandomWalkTest::clickAnything},
            {4, &RandomWalkTest::openContextMenu},  {8, &RandomWalkTest::typeInField},
            {6, &RandomWalkTest::pressKey},         {5, &RandomWalkTest::resizeWindow},
            {3, &RandomWalkTest::visitOtherWindow},
        };
        int total = 0;
        for (const Choice& choice : choices) total += choice.weight;
        // An action with nothing to act on here (no tabs on this page, no field shown) gives way
        // to another draw.
        for (int attempt = 0; attempt < 8; ++attempt) {
            int roll = between(0, total - 1);
            for (const Choice& choice : choices) {
                if (roll < choice.weight) {
                    const QString done = (this->*choice.action)();
                    if (!done.isEmpty()) return done;
                    break;
                }
                roll -= choice.weight;
            }
        }
        return turnWheel();
    }

    std::mt19937 random;
    vt::TempDir receiptsRoot;
    std::unique_ptr<vt::QmlWarningRecorder> warnings;
};

TEST_F(RandomWalkTest, AWalkOverEveryScreenNeitherCrashesNorWarns) {
    const std::uint32_t seed = seedFromEnvironment();
    const int actions = actionsFromEnvironment();
    std::cout << "random walk seed: " << seed << " (replay with VANTREL_RANDOM_WALK_SEED=" << seed << "), "
              << actions << " actions" << std::endl;
    random.seed(seed);

    startShell();
    // A receipts run waits at its approval gate throughout.
    dashboard().startRun(QString::fromLatin1(kReceiptsID), QStringLiteral("Manual"), false);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const FlowRunSession* session = dashboard().runSession(kReceiptsID);
            return session && session->isAwaitingApprovalGate();
        },
        60000));
    window()->resize(1280, 820);
    ASSERT_TRUE(vt::waitForFrame(window()));

    QStringList warningsSeen;
    for (int step = 1; step <= actions; ++step) {
        // The first third walks beside the waiting run; then it is stopped, and the receipts
        // workflow's own page can be reached from the sidebar too.
        if (step == actions / 3 + 1) {
            dashboard().cancelRun(QString::fromLatin1(kReceiptsID));
            (void)QTest::qWaitFor([&] { return dashboard().runSession(kReceiptsID) == nullptr; }, 10000);
            std::cout << "  the receipts run was stopped" << std::endl;
        }
        const QString done = act();
        std::cout << "  " << step << ": " << done.toStdString() << std::endl;
        // Give the window its layout pass and a frame, as the event loop of the app would.
        QTest::qWait(10);
        vt::waitForFrame(window(), 1000);

        for (const QString& line : warnings->take())
            warningsSeen.append(QStringLiteral("after action %1 (%2): %3").arg(step).arg(done, line));
    }
    EXPECT_TRUE(warningsSeen.isEmpty()) << "seed " << seed << ":\n" << warningsSeen.join("\n").toStdString();
    vt::saveScreenshot(window(), "random-walk-last-frame");
}

}  // namespace
}  // namespace vantrel
