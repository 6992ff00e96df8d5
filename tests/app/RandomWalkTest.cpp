// A seeded random walk over the real window: the shell and store on a temporary data root with the
// built-in workflows, an installed one, a folder, a few runs in the audit log and a receipts run
// waiting at its approval gate, then a few hundred actions a person could take (sidebar rows, tabs,
// wheel turns, keys on whatever has the focus, sheets opened and closed, every item of the
// library's menus, folders made with short and very long names, packages installed, window sizes,
// typing), library edits often followed at once by a resize, and runs started with "Run now" that go
// on while the walk keeps clicking and typing elsewhere. It fails on a crash, a sanitizer report,
// any QML warning, the focus landing on a control that the walk's last key or click did not move it
// to (a page that a run brings up must not take it), or a click on a control half under the edge of
// a page or sheet (the walk puts controls there, as the wheel does; every other such click lands
// right by the edge) that scrolls it or that something lying over the control takes, and a walk of
// the full length fails too when it left a kind of menu item unchosen. The seed is printed first;
// to replay a walk, run this test with
//   VANTREL_RANDOM_WALK_SEED=<seed>   (and, to walk further, VANTREL_RANDOM_WALK_ACTIONS=<count>)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QUrl>

#include "FlowScreensFixture.h"
#include "ReceiptsRunSetup.h"
#include "ShellFixture.h"
#include "main/EdgeClick.h"
#include "main/FocusCheck.h"
#include "main/RecordingDesktopServices.h"
#include "support/ReceiptsMail.h"

namespace vantrel {
namespace {

namespace vt = vantrel::testing;

constexpr const char* kReceiptsID = "receipts-to-folder-v1";
constexpr int kDefaultActions = 300;
// How many more actions a walk of the full length may take to reach what it has not reached yet.
constexpr int kMostExtraActions = 150;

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
// that starts runs, signs in, deletes local data or opens the desktop's own dialogs. Menu items
// are fair too, removing a workflow or deleting a folder included: the walk installs and makes
// them again.
const QRegularExpression kClickable(
    "^(?!.*-(icon|name|count|text|tag)$)(sidebar(Home|Flows|AuditLog|Settings|Flow-.*|Section-.*)|"
    "tab(Overview|Settings|History)|auditRow-.*|"
    "historyRow\\d+|recentRunRow\\d+|recentActivityRow\\d+|stepRow\\d+|sheetCloseButton|disclosureChevron|"
    "libraryCard-.*|newFolderButton|cancelFolderButton|createFolderButton|folderMenuButton|previewButton|"
    "rowCheckBox|backToFlowButton|goToFlowsButton|viewAuditLogButton|jsonMore|routeRow\\d+)$");

// The kinds of menu item (see menuItemKind) a walk of the full length must have chosen while
// enabled: every item of a card's menu, of its "Move to folder" submenu and of a folder's menu.
const QStringList kMenuItemKinds = {"moveFlowUpItem",          "moveFlowDownItem", "Move to folder",
                                    "moveToUncategorizedItem", "moveToFolderItem", "removeFlowItem",
                                    "moveFolderUpItem",        "moveFolderDownItem", "deleteFolderItem"};
// The menus and the sizes of folder name such a walk must have reached too.
const QStringList kMenusToOpen = {"flowContextMenu (built-in)", "flowContextMenu (installed)", "folderMenu"};
const QStringList kFolderNameSizes = {"short", "long", "very long"};

// The packages the walk installs: one before it starts, both again whenever it clicks "Install".
const std::vector<std::string> kPackageIDs = {"walk-package-one", "walk-package-two"};

// A menu item's kind: its objectName without a trailing index, or its text when it has no name
// (the item that opens "Move to folder").
QString menuItemKind(QQuickItem* item) {
    QString name = item->objectName();
    if (name.isEmpty()) return item->property("text").toString();
    static const QRegularExpression trailingIndex("\\d+$");
    return name.remove(trailingIndex);
}
// Fields whose text would reach a server or a secret are left alone.
const QRegularExpression kUntypedField("(URL|Url|url|ClientID|ClientSecret|Token|token|provider|APIKey)");
const QRegularExpression kTypedRow("^(cronRow|folderTemplateRow|gmailAccountRow|gmailQueryRow|targetMonthRow|"
                                   "monthlyBudgetRow|clientNameRow|driveQueryRow|dataPathRow|proposalRow_\\d+|"
                                   "newFolderForm)$");

// Controls whose action leads on to other content (a page, a stage, a folder made, a workflow
// installed) that may then take the focus, after the event loop has turned: the run buttons, the
// flow's buttons, the folder form's and "Install". Menu items lead on too.
const QRegularExpression kLeadingControl(
    "^(runNowButton|overviewRunNowButton|runAgainButton|viewButton|stepActionButton|approveSelectedButton|"
    "rejectAllConfirmButton|stopRunButton|backToFlowButton|goToFlowsButton|checkSettingsButton|viewAuditLogButton|"
    "viewAuditLogSecondaryButton|newFolderButton|folderNameField|createFolderButton|cancelFolderButton|"
    "installWorkflowButton)$");

bool isInsidePopup(const QQuickItem* item) {
    for (const QQuickItem* up = item; up; up = up->parentItem())
        if (up->inherits("QQuickPopupItem")) return true;
    return false;
}

// Watches where the focus goes between the walk's own keys and clicks. A key or click moves the
// focus while it is delivered; after that, while the event loop turns (frames, runs going on, the
// store's answers), the focus may only go into a menu, sheet or dialog that opened, back out of
// one that closed, or on to what an action that leads on brought up. Landing on any other control
// then is a fault: nobody asked for it, and the next key typed would act on it.
class FocusWatch : public QObject {
public:
    explicit FocusWatch(QQuickWindow* window) : window_(window) {
        QCoreApplication::instance()->installEventFilter(this);
        connect(window, &QQuickWindow::activeFocusItemChanged, this, &FocusWatch::focusChanged);
    }
    ~FocusWatch() override { QCoreApplication::instance()->removeEventFilter(this); }

    // What it found since it was last asked.
    QStringList takeFaults() { return std::exchange(faults_, {}); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // A key or click reaches the window first (as the system's own event), then the items.
        const bool first = event->spontaneous();
        switch (event->type()) {
            // Every key is first offered to the shortcuts (which may take it) with the focused
            // item as its target, then pressed.
            case QEvent::ShortcutOverride:
            case QEvent::KeyPress: {
                const int key = static_cast<QKeyEvent*>(event)->key();
                const bool presses = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
                if (first || event->type() == QEvent::ShortcutOverride)
                    lastInputLeads_ = presses && leadsOn(window_->activeFocusItem());
                delivering_ = true;
                break;
            }
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                if (first) lastInputLeads_ = false;
                delivering_ = true;
                break;
            // A wheel turn scrolls; it neither moves the focus nor ends the wait for what a click
            // before it asked for.
            case QEvent::Wheel: delivering_ = true; break;
            case QEvent::MouseButtonRelease:
                // A click acts on release, on the control its press gave the focus to.
                if (first) lastInputLeads_ = leadsOn(window_->activeFocusItem());
                delivering_ = true;
                break;
            case QEvent::KeyRelease:
            case QEvent::Shortcut: delivering_ = true; break;
            // Only the event loop sends these: the key or click has been delivered by then.
            case QEvent::MetaCall:
            case QEvent::Timer:
            case QEvent::DeferredDelete:
            case QEvent::UpdateRequest: delivering_ = false; break;
            default: break;
        }
        return false;
    }

private:
    static bool leadsOn(const QQuickItem* item) {
        return item && (isInsidePopup(item) || kLeadingControl.match(item->objectName()).hasMatch());
    }
    static bool isControl(const QQuickItem* item) {
        return item && item->isVisible() && item->activeFocusOnTab();
    }

    void focusChanged() {
        QQuickItem* now = window_->activeFocusItem();
        // The window gives the focus back to the control that had it when it has the keys again.
        const bool returned = now && now == lastControl_;
        if (isControl(now)) lastControl_ = now;
        const bool nowInPopup = now && isInsidePopup(now);
        // A popup that closes hands the focus back, at times through the window's scopes first.
        const bool fromPopup = wasInPopup_ || leftPopup_;
        leftPopup_ = fromPopup && !nowInPopup && !isControl(now);
        wasInPopup_ = nowInPopup;
        if (delivering_ || !isControl(now) || returned || nowInPopup || fromPopup || lastInputLeads_) return;
        faults_.append(QStringLiteral("the focus landed on %1 (%2), which no key or click of the walk moved it to%3")
                           .arg(vt::focusName(now), QString::fromLatin1(now->metaObject()->className()),
                                window_->isActive() ? QString() : QStringLiteral(" (in the window behind another)")));
    }

    QQuickWindow* window_;
    QStringList faults_;
    bool delivering_ = false;
    bool lastInputLeads_ = false;
    bool wasInPopup_ = false;
    bool leftPopup_ = false;
    QPointer<QQuickItem> lastControl_;
};

class RandomWalkTest : public vt::ShellFixture {
protected:
    void SetUp() override {
        desktopServices = desktop;
        for (const std::string& id : kPackageIDs)
            packages.push_back(QString::fromStdString(vt::writeWorkflowPackage(packageFolder.path(), id).string()));
        // The model takes its time, so that a run started in the walk goes on over many actions.
        vt::prepareReceiptsRun(environment, receiptsRoot.path(), 1000, 100, std::chrono::milliseconds(1500));
        recordRun("python-hello-world-v1", "2024-01-02 08:00", 5, 0);
        recordRun(kReceiptsID, "2024-02-03 09:30", 12, 0.25);
        recordRun("google-workspace-briefing-v1", "2024-03-04 07:15", 3, 0.05);
        environment.realEngine = vt::makeEndToEndEngine(environment.peer, environment.peer, environment.secrets);
        warnings = std::make_unique<vt::QmlWarningRecorder>();
    }

    void TearDown() override {
        focusWatch.reset();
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

    // The shown items below `item` that are wanted and, unless `reachableOnly` is false, reachable.
    void collect(QQuickItem* item, const std::function<bool(QQuickItem*)>& wanted, std::vector<QQuickItem*>& into,
                 bool reachableOnly = true) const {
        if (!item->isVisible()) return;
        if (wanted(item) && (!reachableOnly || reachable(item))) into.push_back(item);
        for (QQuickItem* child : item->childItems()) collect(child, wanted, into, reachableOnly);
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
        if (item->inherits("QQuickMenuItem"))
            return QStringLiteral("\"%1\" [%2]").arg(item->property("text").toString(), item->objectName());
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
        // Named before the click, which may take the item away (a menu item, a closing sheet).
        const QString done = "click " + describe(row);
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centreOf(row));
        return done;
    }

    QString clickTab() {
        QQuickItem* tab = pick(items([](QQuickItem* item) {
            return item->objectName().startsWith("tab") && kClickable.match(item->objectName()).hasMatch();
        }));
        if (!tab) return {};
        // Named before the click, which may take the item away (a menu item, a closing sheet).
        const QString done = "click " + describe(tab);
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centreOf(tab));
        return done;
    }

    QString clickAnything() {
        QQuickItem* target = pick(items([](QQuickItem* item) {
            if (item->inherits("QQuickMenuItem")) return true;
            if (item->objectName() == "stepActionButton") return item->property("text").toString() == "Go to approval";
            return kClickable.match(item->objectName()).hasMatch();
        }));
        if (!target) return {};
        // Named before the click, which may take the item away (a menu item, a closing sheet).
        const QString done = "click " + describe(target);
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centreOf(target));
        return done;
    }

    // What the walk may click half under an edge: what it may click anywhere, the fields it types
    // into and the approval table's select-all box. Not a JSON block's ellipsis, which only marks the
    // lines the block hides and takes no press: the text under it takes it.
    static bool clickableOnEdge(QQuickItem* item) {
        if (!item->isVisible() || !item->isEnabled()) return false;
        const QString name = item->objectName();
        if (name == "jsonMore") return false;
        if (kClickable.match(name).hasMatch() || name == "selectAllCheckBox") return !name.startsWith("sidebar");
        if (!item->inherits("QQuickTextInput") || kUntypedField.match(name).hasMatch()) return false;
        for (QQuickItem* up = item->parentItem(); up; up = up->parentItem())
            if (kTypedRow.match(up->objectName()).hasMatch()) return true;
        return false;
    }

    // The scrolling areas of the page or the sheet in front that have more than a screen to show.
    std::vector<QQuickItem*> scrollingAreas() const {
        std::vector<QQuickItem*> areas;
        const auto scrolls = [](QQuickItem* item) {
            return item->inherits("QQuickFlickable") && item->height() > 40 &&
                   vt::bottomExtent(item) - vt::topExtent(item) > 40;
        };
        std::vector<QQuickItem*> popups;
        collect(window()->contentItem(), [](QQuickItem* item) { return item->inherits("QQuickPopupItem"); }, popups,
                false);
        if (!popups.empty()) {
            for (QQuickItem* popup : popups) collect(popup, scrolls, areas, false);
            return areas;
        }
        if (QQuickItem* shown = page()) collect(shown, scrolls, areas, false);
        return areas;
    }

    // Scrolls the page or sheet shown until a control lies half under its top or bottom edge, as
    // the wheel leaves one, and clicks the half that shows: the click acts on the control and
    // nothing scrolls, so that a second click there would hit it again.
    QString clickHalfUnderAnEdge() {
        const QPointer<QQuickItem> area = pick(scrollingAreas());
        if (!area) return {};
        // A run's report may bring its page up in place of the area's while the walk waits.
        for (int attempt = 0; attempt < 8 && area; ++attempt) {
            // Each attempt scrolls, and a list destroys the rows it scrolls away: its controls are
            // found again.
            std::vector<QQuickItem*> controls;
            collect(area->property("contentItem").value<QQuickItem*>(), clickableOnEdge, controls, false);
            if (controls.empty()) break;
            QQuickItem* control = pick(controls);
            const vt::Edge edge = between(0, 1) == 0 ? vt::Edge::top : vt::Edge::bottom;
            std::optional<QPoint> point = vt::halfUnderEdge(area, control, edge);
            if (!point) continue;
            QString done = QStringLiteral("click %1 half under the %2 edge of %3")
                               .arg(describe(control), vt::edgeName(edge), describe(area));
            // Every other such click lands right by the edge, 1 to 5 px inside it, on the strip
            // along it (by the step, so that the walk's draws stay those of its seed).
            const int byTheEdge = 1 + walkStep / 2 % 5;
            if (walkStep % 2 == 1) {
                if (const std::optional<QPoint> near = vt::byTheEdge(area, control, edge, byTheEdge)) {
                    point = near;
                    done += QStringLiteral(", %1 px inside it").arg(byTheEdge);
                }
            }
            trace(done);
            const std::vector<vt::ScrollPlace> before = vt::scrollPlaces(window());
            const QPointer<QQuickItem> taker = vt::clickAndTakePress(window(), *point);
            if (const QString missed = vt::pressMissed(control, taker); !missed.isEmpty())
                clicksThatMissed.append(QStringLiteral("action %1 (%2): %3").arg(walkStep).arg(done, missed));
            vt::waitUntilScrollingRests(window());
            if (const QString scrolled = vt::scrolledSince(before); !scrolled.isEmpty())
                clicksThatScrolled.append(QStringLiteral("action %1 (%2): %3").arg(walkStep).arg(done, scrolled));
            return done;
        }
        return {};
    }

    // "Run now" (or "Run again") wherever one shows: the run goes on while the walk clicks and
    // types elsewhere, and its reports bring its page back.
    QString startRun() {
        QQuickItem* button = pick(items([](QQuickItem* item) {
            static const QRegularExpression runButton("^(runNowButton|overviewRunNowButton|runAgainButton)$");
            return runButton.match(item->objectName()).hasMatch() && item->isEnabled();
        }));
        if (!button) return {};
        const QString done = "click " + describe(button) + " of " + describe(button->parentItem());
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centreOf(button));
        ++runsStarted;
        return done;
    }

    // A person's way of working beside a run: "Run now" on the receipts workflow, then to the
    // settings page, typing into the client name while the model takes its time, until the run's
    // next report brings its page back; then two more keys, a space among them, as typing goes on.
    // Any waiting receipts run is stopped first (the walk's harness does that, not its person).
    QString runAndTypeElsewhere() {
        if (receiptsRunHeld) return {};
        if (dashboard().isRunLive(kReceiptsID)) {
            dashboard().cancelRun(QString::fromLatin1(kReceiptsID));
            if (!QTest::qWaitFor([&] { return !dashboard().isRunLive(kReceiptsID); }, vt::kStateTimeoutMs)) return {};
        }
        QString done = closePopups();
        QSignalSpy selections(&dashboard(), &DashboardStore::selectionChanged);
        const auto clickNamed = [&](QQuickItem* target) {
            if (!target || !reachable(target)) return false;
            done += "click " + describe(target) + ", ";
            selections.clear();
            QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centreOf(target));
            vt::waitForFrame(window());
            return true;
        };
        // Whether the page the last click asked for shows. The click moves the selection once; a
        // report of the run may move it on at once, past that page, which then never shows.
        const auto reached = [&](const QString& name) {
            (void)QTest::qWaitFor([&] { return pageName() == name || selections.count() >= 2; }, vt::kStateTimeoutMs);
            return pageName() == name;
        };
        const auto elsewhere = [&] {
            return QStringLiteral(": %1 after %2 moves of the selection").arg(pageName()).arg(selections.count());
        };
        if (!clickNamed(item(QStringLiteral("sidebarFlow-") + kReceiptsID))) return done + "(no receipts row)";
        if (!reached(QStringLiteral("flowDetailPage"))) return done + "(no flow page" + elsewhere() + ")";
        const std::size_t modelAsked = vt::requestsTo(environment.peer, "/v1/messages").size();
        if (!clickNamed(vt::findItemBelow(page(), QStringLiteral("runNowButton")))) return done + "(no Run now)";
        ++runsStarted;
        if (!reached(QStringLiteral("runPage"))) return done + "(no run page" + elsewhere() + ")";
        // Away from the run while the model takes its time, not while its first steps report.
        if (!QTest::qWaitFor([&] { return vt::requestsTo(environment.peer, "/v1/messages").size() > modelAsked; },
                             vt::kStateTimeoutMs))
            return done + "(the model was not asked)";
        if (!clickNamed(item(QStringLiteral("sidebarSettings")))) return done + "(no settings row)";
        if (!reached(QStringLiteral("settingsPage"))) return done + "(no settings page" + elsewhere() + ")";
        if (!clickNamed(item(QStringLiteral("clientProfileTabButton")))) return done + "(no profile tab)";
        QQuickItem* field = vt::findItemBelow(item(QStringLiteral("clientNameRow")), QStringLiteral("settingField"));
        if (!field || !bringIntoView(field) || !clickNamed(field)) return done + "(no client name)";
        int typed = 0;
        for (; typed < 80 && pageName() == "settingsPage"; ++typed) {
            QTest::keyClick(window(), static_cast<char>('a' + typed % 26));
            QTest::qWait(50);
        }
        trace(done + QStringLiteral("type %1 keys until %2").arg(typed).arg(pageName()));
        QTest::keyClick(window(), Qt::Key_Space);
        QTest::keyClick(window(), 'z');
        return done + QStringLiteral("type %1 keys into the client name until %2 showed, then Space, z")
                          .arg(typed)
                          .arg(pageName());
    }

    QString openContextMenu() {
        QQuickItem* card = pick(items([](QQuickItem* item) { return item->objectName().startsWith("libraryCard-"); }));
        if (!card) return {};
        const QString done = "right-click " + describe(card);
        QTest::mouseClick(window(), Qt::RightButton, Qt::NoModifier, pointInside(card));
        return done;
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
        const QString into = describe(field->parentItem());
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centreOf(field));
        static const char kKeys[] = "abcxyz0159 -_*/";
        QString typed;
        for (int i = between(1, 6); i > 0; --i) {
            const char key = kKeys[between(0, static_cast<int>(sizeof(kKeys)) - 2)];
            QTest::keyClick(window(), key);
            typed += QChar::fromLatin1(key);
        }
        if (between(0, 2) == 0) QTest::keyClick(window(), Qt::Key_Backspace);
        return QStringLiteral("type \"%1\" into %2").arg(typed, into);
    }

    // What Enter and Space may press: what the walk may click, and the lists that open their rows.
    static bool pressable(QQuickItem* item) {
        if (item->inherits("QQuickMenuItem")) return true;
        const QString name = item->objectName();
        return kClickable.match(name).hasMatch() || name == "sidebarList" || name == "auditRows" ||
               name == "selectAllCheckBox";
    }

    // A few keys pressed on whatever has the focus: Tab and Backtab, the arrows, Page Up and Page
    // Down, Home, End, Enter, Space and Escape. Enter and Space press only what the walk may click;
    // on anything else they give way to Tab.
    QString pressKeys() {
        struct Key {
            Qt::Key key;
            const char* name;
        };
        static const Key kKeys[] = {
            {Qt::Key_Tab, "Tab"},         {Qt::Key_Backtab, "Backtab"},     {Qt::Key_Up, "Up"},
            {Qt::Key_Down, "Down"},       {Qt::Key_Left, "Left"},           {Qt::Key_Right, "Right"},
            {Qt::Key_PageUp, "Page Up"},  {Qt::Key_PageDown, "Page Down"},  {Qt::Key_Home, "Home"},
            {Qt::Key_End, "End"},         {Qt::Key_Return, "Enter"},        {Qt::Key_Space, "Space"},
            {Qt::Key_Escape, "Escape"},
        };
        QStringList done;
        for (int press = between(1, 4); press > 0; --press) {
            Key key = kKeys[between(0, static_cast<int>(std::size(kKeys)) - 1)];
            QQuickItem* focused = window()->activeFocusItem();
            const bool presses = key.key == Qt::Key_Return || key.key == Qt::Key_Space;
            if (presses && !(focused && pressable(focused))) key = kKeys[0];
            done.append(QStringLiteral("%1 on %2").arg(key.name, focused ? describe(focused) : "nothing"));
            trace(done.back());
            QTest::keyClick(window(), key.key);
            vt::waitForFrame(window());
        }
        // Whatever the keys left with the focus is in sight.
        if (!vt::waitUntil([&] { return vt::focusOutOfView(window()).isEmpty(); }, vt::kStateTimeoutMs))
            focusOutOfSight.append(QStringLiteral("after action %1 (%2): %3")
                                       .arg(walkStep)
                                       .arg(done.join(", "), vt::focusOutOfView(window())));
        return done.join(", ");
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
        }, vt::kStateTimeoutMs);
        if (!other || !QTest::qWaitForWindowExposed(other, vt::kStateTimeoutMs)) return "open " + name + " (not shown)";
        vt::waitForFrame(other);
        QTest::keyClick(other, Qt::Key_Escape);
        (void)QTest::qWaitFor([&] { return !other->isVisible(); }, vt::kStateTimeoutMs);
        // The keys go on to the main window once it has them again, as a person's keys do.
        window()->requestActivate();
        (void)QTest::qWaitForWindowActive(window(), vt::kStateTimeoutMs);
        return "open and close " + other->objectName() + (other->isVisible() ? " (still open)" : "");
    }


    // ---- The library's menus, folders and installs.

    // Prints a step of an action before it is taken, so that a crash in the middle of an action
    // that takes several still names the way to it.
    static void trace(const QString& next) { std::cout << "     ... " << next.toStdString() << std::endl; }

    // Goes to the flows page by its sidebar row unless it shows already; what was done ("" when
    // nothing was needed), or null when the page could not be reached.
    std::optional<QString> goToFlowsPage() {
        QString done = closePopups();
        if (pageName() == "flowsPage") return done;
        QQuickItem* row = item(QStringLiteral("sidebarFlows"));
        if (!row || !reachable(row)) return std::nullopt;
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centreOf(row));
        if (!QTest::qWaitFor([&] { return pageName() == "flowsPage"; }, vt::kStateTimeoutMs)) return std::nullopt;
        vt::waitForFrame(window());
        return done + QStringLiteral("click sidebarFlows, ");
    }

    // Closes the menus and sheets left open with Escape, as a person would before going on;
    // what was done.
    QString closePopups() {
        QQuickItem* overlay = nullptr;
        for (QQuickItem* child : window()->contentItem()->childItems())
            if (child->inherits("QQuickOverlay")) overlay = child;
        // Each Escape closes the popup in front: a menu over a sheet takes two.
        const auto openCount = [&] {
            int open = 0;
            if (overlay && overlay->isVisible())
                for (QQuickItem* popup : overlay->childItems()) open += popup->isVisible() ? 1 : 0;
            return open;
        };
        QString done;
        for (int press = 0; press < 3 && openCount() > 0; ++press) {
            const int before = openCount();
            QTest::keyClick(window(), Qt::Key_Escape);
            (void)QTest::qWaitFor([&] { return openCount() < before; }, vt::kStateTimeoutMs);
            done += QStringLiteral("Escape, ");
        }
        return done;
    }

    // Turns the wheel over the page that holds the item until a person could click it, and lets
    // the page come to rest; whether the item can be clicked then. An item that lies beyond the
    // window's sides, where no wheel brings it, is noted as out of reach.
    bool bringIntoView(QQuickItem* item) {
        QPointer<QQuickItem> target(item);
        QPointer<QQuickItem> flickable = target->parentItem();
        while (flickable && !flickable->inherits("QQuickFlickable")) flickable = flickable->parentItem();
        int stuck = 0;
        for (int turn = 0; flickable && target && turn < 40 && stuck < 3; ++turn) {
            if (reachable(target)) {
                if (atRest(flickable)) break;
                continue;
            }
            const QRectF shown = flickable->mapRectToScene(QRectF(0, 0, flickable->width(), flickable->height()));
            const QRectF place = target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
            if (place.center().x() < shown.left() || place.center().x() > shown.right()) break;
            const qreal before = flickable->property("contentY").toReal();
            vt::wheel(window(), shown.center(), place.center().y() < shown.center().y() ? 120 : -120);
            vt::waitForFrame(window());
            stuck = flickable && flickable->property("contentY").toReal() == before ? stuck + 1 : 0;
        }
        if (!target) return false;
        const QRectF place = target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
        if (place.center().x() < 0 || place.center().x() > window()->width())
            outOfReach.insert(QStringLiteral("%1 (its middle at x %2 in a window %3 wide)")
                                  .arg(describe(target))
                                  .arg(place.center().x())
                                  .arg(window()->width()));
        return reachable(target);
    }

    // A point a person could right-click inside the item: within the window and every clipping
    // ancestor, away from the edges.
    QPoint pointInside(QQuickItem* item) {
        QRectF open = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        open &= QRectF(0, 0, window()->width(), window()->height());
        for (QQuickItem* up = item->parentItem(); up; up = up->parentItem())
            if (up->clip()) open &= up->mapRectToScene(QRectF(0, 0, up->width(), up->height()));
        open.adjust(8, 8, -8, -8);
        if (open.isEmpty()) return centreOf(item);
        return QPointF(between(int(open.left()), int(open.right())), between(int(open.top()), int(open.bottom())))
            .toPoint();
    }

    // Whether the flickable has stopped moving over the last frame; not when it went meanwhile
    // (an install that ends shows the new workflow's page).
    bool atRest(const QPointer<QQuickItem>& flickable) {
        const qreal before = flickable->property("contentY").toReal();
        vt::waitForFrame(window());
        return flickable && flickable->property("contentY").toReal() == before &&
               !flickable->property("moving").toBool();
    }

    // The items of the named menu once it is open (waiting for it), in order; none if it did not open.
    std::vector<QQuickItem*> openMenuItems(const std::function<bool(QObject*)>& isTheMenu) {
        std::vector<QQuickItem*> entries;
        (void)QTest::qWaitFor(
            [&] {
                entries = items([&](QQuickItem* item) {
                    if (!item->inherits("QQuickMenuItem")) return false;
                    auto* menu = item->property("menu").value<QObject*>();
                    return menu && isTheMenu(menu) && menu->property("opened").toBool();
                });
                return !entries.empty();
            },
            vt::kStateTimeoutMs);
        return entries;
    }

    // Whether choosing the enabled item `entry` reaches a kind not chosen yet: its own, or one of
    // its submenu's items.
    bool leadsToAnUnchosenKind(QQuickItem* entry) const {
        if (!entry->isEnabled()) return false;
        if (!menuItemsChosen.contains(menuItemKind(entry))) return true;
        QObject* submenu = entry->property("subMenu").value<QObject*>();
        if (!submenu) return false;
        const int count = submenu->property("count").toInt();
        for (int index = 0; index < count; ++index) {
            QQuickItem* inner = nullptr;
            QMetaObject::invokeMethod(submenu, "itemAt", Q_RETURN_ARG(QQuickItem*, inner), Q_ARG(int, index));
            if (inner && inner->isEnabled() && !menuItemsChosen.contains(menuItemKind(inner))) return true;
        }
        return false;
    }

    // Mostly an item that reaches a kind not chosen yet, so that a walk of a few hundred actions
    // reaches every kind; otherwise any item, disabled ones included.
    QQuickItem* chooseMenuItem(const std::vector<QQuickItem*>& entries) {
        std::vector<QQuickItem*> fresh;
        for (QQuickItem* entry : entries)
            if (leadsToAnUnchosenKind(entry)) fresh.push_back(entry);
        if (!fresh.empty() && between(0, 3) != 0) return pick(fresh);
        return pick(entries);
    }

    // Clicks the menu item and, when it opens a submenu, one item of that; what was chosen.
    QString chooseFrom(const std::vector<QQuickItem*>& entries) {
        QQuickItem* chosen = chooseMenuItem(entries);
        if (!chosen) return QStringLiteral("(no menu)");
        const bool enabled = chosen->isEnabled();
        QString done = "choose " + describe(chosen) + (enabled ? "" : " (disabled)");
        if (enabled) menuItemsChosen.insert(menuItemKind(chosen));
        // The menu goes once it has handled the choice, and the items with it.
        const QPointer<QObject> submenu = chosen->property("subMenu").value<QObject*>();
        trace(done);
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centreOf(chosen));
        if (!submenu || !enabled) return done;
        menusOpened.insert(submenu->objectName());
        const std::vector<QQuickItem*> inner = openMenuItems([&](QObject* menu) { return menu == submenu; });
        if (inner.empty()) return done + ", (no submenu)";
        QQuickItem* item = chooseMenuItem(inner);
        if (item->isEnabled()) menuItemsChosen.insert(menuItemKind(item));
        done += ", choose " + describe(item);
        trace("choose " + describe(item));
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centreOf(item));
        return done;
    }

    // Often a resize at once after an edit of the library, before the page has drawn it, or after
    // its first frame: the cards are made again while their layouts change size.
    QString maybeResizeAfterEdit() {
        const int when = between(0, 3);
        if (when == 3) return {};
        if (when == 2) vt::waitForFrame(window());
        trace(when == 2 ? "resize after a frame" : "resize at once");
        return QStringLiteral(", ") + (when == 2 ? "after a frame " : "at once ") + resizeWindow();
    }

    // Opens the menu of a card (right click) or of a folder (its button) on the flows page and
    // chooses one of its items.
    QString useLibraryMenu() {
        const std::optional<QString> went = goToFlowsPage();
        if (!went) return {};
        std::vector<QQuickItem*> targets;
        collect(window()->contentItem(),
                [](QQuickItem* item) {
                    return item->objectName().startsWith("libraryCard-") || item->objectName() == "folderMenuButton";
                },
                targets, false);
        QQuickItem* target = pick(targets);
        if (!target) return {};
        QString done = *went;
        const bool isCard = target->objectName().startsWith("libraryCard-");
        QString what = describe(target);
        for (QQuickItem* up = target->parentItem(); !isCard && up; up = up->parentItem())
            if (up->objectName().startsWith("folderSection-")) what += " of " + up->objectName();
        if (!bringIntoView(target)) return done + "could not reach " + what;
        trace(done + (isCard ? "right-click " : "click ") + what);
        if (isCard) {
            QTest::mouseClick(window(), Qt::RightButton, Qt::NoModifier, pointInside(target));
            done += "right-click " + what;
        } else {
            QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centreOf(target));
            done += "click " + what;
        }
        const QString menuName = isCard ? "flowContextMenu" : "folderMenu";
        const std::vector<QQuickItem*> entries =
            openMenuItems([&](QObject* menu) { return menu->objectName() == menuName; });
        if (entries.empty()) return done + ", (no menu)";
        const bool installed = isCard && std::any_of(entries.begin(), entries.end(), [](QQuickItem* entry) {
                                   return entry->objectName() == "removeFlowItem";
                               });
        menusOpened.insert(isCard ? menuName + (installed ? " (installed)" : " (built-in)") : menuName);
        done += ", " + chooseFrom(entries);
        return done + maybeResizeAfterEdit();
    }

    // A new folder on the flows page, with a short, a long or a very long name (a third of them one
    // unbroken word), made with Return or "Create", or abandoned with "Cancel".
    QString makeFolder() {
        const std::optional<QString> went = goToFlowsPage();
        if (!went) return {};
        QString done = *went;
        QQuickItem* start = item(QStringLiteral("newFolderButton"));
        QPointer<QQuickItem> field = item(QStringLiteral("folderNameField"));
        if (start && start->isVisible()) {
            if (!bringIntoView(start)) return done + "could not reach newFolderButton";
            QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centreOf(start));
            done += "click newFolderButton, ";
            (void)QTest::qWaitFor([&] { return !field || field->hasActiveFocus(); }, vt::kStateTimeoutMs);
        }
        // A form left open by an earlier action takes a click in its field.
        if (field && !field->hasActiveFocus()) {
            if (!bringIntoView(field)) return done + "could not reach folderNameField";
            QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centreOf(field));
            done += "click folderNameField, ";
        }
        if (!field) return done + "(no folder name field)";
        static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        const int size = between(0, 2);
        const int length = size == 0 ? between(1, 12) : size == 1 ? between(30, 80) : between(120, 240);
        const bool words = between(0, 2) != 0;
        QString name;
        for (int i = 0; i < length; ++i) {
            if (words && i > 0 && between(0, 6) == 0) name += QChar(' ');
            else name += QChar::fromLatin1(kLetters[between(0, static_cast<int>(sizeof(kLetters)) - 2)]);
        }
        for (const QChar c : name) QTest::keyClick(window(), c.toLatin1());
        const QString sizeName = QStringList{"short", "long", "very long"}.at(size);
        folderNamesTyped.insert(sizeName);
        done += QStringLiteral("type a %1 name (%2 characters%3)")
                    .arg(sizeName)
                    .arg(length)
                    .arg(words ? "" : ", one word");
        trace(done);
        const int how = between(0, 9);
        if (how < 5) {
            QTest::keyClick(window(), Qt::Key_Return);
            done += ", Return";
        } else {
            QQuickItem* button = item(how < 8 ? QStringLiteral("createFolderButton")
                                              : QStringLiteral("cancelFolderButton"));
            if (!button || !bringIntoView(button)) return done + ", (no form button)";
            QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centreOf(button));
            done += ", click " + button->objectName();
        }
        return done + maybeResizeAfterEdit();
    }

    // Installs one of the walk's packages with the flows page's button (the desktop's picker answers
    // with it); an install of one already there installs it again.
    QString installPackage() {
        const std::optional<QString> went = goToFlowsPage();
        if (!went) return {};
        QQuickItem* button = item(QStringLiteral("installWorkflowButton"));
        if (!button || !bringIntoView(button)) return {};
        const std::size_t which = static_cast<std::size_t>(between(0, static_cast<int>(packages.size()) - 1));
        desktop->packageFileAnswer = packages[which];
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centreOf(button));
        return *went + "install " + QString::fromStdString(kPackageIDs[which]);
    }

    // Whether the walk has chosen every kind of menu item, opened every menu and typed every size
    // of folder name that a walk of the full length must reach.
    bool reachedEverything() const {
        return std::all_of(kMenuItemKinds.begin(), kMenuItemKinds.end(),
                           [&](const QString& kind) { return menuItemsChosen.contains(kind); }) &&
               std::all_of(kMenusToOpen.begin(), kMenusToOpen.end(),
                           [&](const QString& menu) { return menusOpened.contains(menu); }) &&
               std::all_of(kFolderNameSizes.begin(), kFolderNameSizes.end(),
                           [&](const QString& size) { return folderNamesTyped.contains(size); });
    }

    QString act() {
        struct Choice {
            int weight;
            QString (RandomWalkTest::*action)();
        };
        static const Choice choices[] = {
            {14, &RandomWalkTest::clickSidebarRow}, {12, &RandomWalkTest::clickTab},
            {16, &RandomWalkTest::turnWheel},       {16, &RandomWalkTest::clickAnything},
            {3, &RandomWalkTest::openContextMenu},  {12, &RandomWalkTest::useLibraryMenu},
            {5, &RandomWalkTest::makeFolder},       {2, &RandomWalkTest::installPackage},
            {7, &RandomWalkTest::typeInField},      {5, &RandomWalkTest::pressKeys},
            {5, &RandomWalkTest::resizeWindow},     {3, &RandomWalkTest::visitOtherWindow},
            {4, &RandomWalkTest::startRun},         {5, &RandomWalkTest::runAndTypeElsewhere},
            {8, &RandomWalkTest::clickHalfUnderAnEdge},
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
    vt::TempDir packageFolder;
    std::vector<QString> packages;
    std::shared_ptr<vt::RecordingDesktopServices> desktop = std::make_shared<vt::RecordingDesktopServices>();
    std::unique_ptr<vt::QmlWarningRecorder> warnings;
    // What the walk reached: menus by name, menu item kinds chosen while enabled, folder name sizes.
    QSet<QString> menusOpened;
    QSet<QString> menuItemsChosen;
    QSet<QString> folderNamesTyped;
    // Items the walk wanted that lay beyond the window's sides.
    QSet<QString> outOfReach;
    // Key presses that left the focus on an item out of sight.
    QStringList focusOutOfSight;
    // Clicks on a control half under an edge that scrolled a page or sheet, and those whose press
    // went to something lying over the control.
    QStringList clicksThatScrolled;
    QStringList clicksThatMissed;
    // Where the focus went without the walk's keys or clicks taking it there.
    std::unique_ptr<FocusWatch> focusWatch;
    QStringList focusLanded;
    int runsStarted = 0;
    // While the receipts run started before the walk waits at its gate, the walk leaves it be.
    bool receiptsRunHeld = true;
    // The action the walk is at.
    int walkStep = 0;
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
        vt::kStateTimeoutMs));
    // An installed workflow and a folder from the start; the walk installs, makes and removes more.
    QSignalSpy installed(&dashboard(), &DashboardStore::workflowInstallFinished);
    dashboard().installWorkflowPackage(QUrl::fromLocalFile(packages.front()));
    ASSERT_TRUE(installed.wait(vt::kStateTimeoutMs));
    ASSERT_TRUE(installed.front().front().toBool()) << dashboard().lastErrorMessage().value_or("");
    dashboard().createFlowFolder(QStringLiteral("Clients"));
    window()->resize(1280, 820);
    ASSERT_TRUE(vt::waitForFrame(window()));

    QStringList warningsSeen;
    for (const QString& line : warnings->take()) warningsSeen.append("before the walk: " + line);
    focusWatch = std::make_unique<FocusWatch>(window());
    const auto walkOneStep = [&](int step) {
        walkStep = step;
        const QString done = act();
        std::cout << "  " << step << ": " << done.toStdString() << std::endl;
        // Give the window its layout pass and a frame, as the event loop of the app would.
        QTest::qWait(10);
        vt::waitForFrame(window());

        for (const QString& line : warnings->take())
            warningsSeen.append(QStringLiteral("after action %1 (%2): %3").arg(step).arg(done, line));
        for (const QString& fault : focusWatch->takeFaults())
            focusLanded.append(QStringLiteral("action %1 (%2): %3").arg(step).arg(done, fault));
    };
    for (int step = 1; step <= actions; ++step) {
        // The first third walks beside the waiting run; then it is stopped, and the receipts
        // workflow's own page can be reached from the sidebar too.
        if (step == actions / 3 + 1) {
            dashboard().cancelRun(QString::fromLatin1(kReceiptsID));
            (void)QTest::qWaitFor([&] { return dashboard().runSession(kReceiptsID) == nullptr; }, vt::kStateTimeoutMs);
            receiptsRunHeld = false;
            std::cout << "  the receipts run was stopped" << std::endl;
        }
        walkOneStep(step);
    }
    // A walk of the full length goes on a little while it has not reached everything it must: what
    // a seed reaches is chance, what stays out of reach after that is a fault.
    const bool fullLength = actions >= kDefaultActions;
    for (int step = actions + 1; fullLength && step <= actions + kMostExtraActions && !reachedEverything(); ++step)
        walkOneStep(step);
    EXPECT_TRUE(warningsSeen.isEmpty()) << "seed " << seed << ":\n" << warningsSeen.join("\n").toStdString();
    EXPECT_TRUE(focusOutOfSight.isEmpty()) << "seed " << seed << ", focus out of sight:\n"
                                           << focusOutOfSight.join("\n").toStdString();
    EXPECT_TRUE(focusLanded.isEmpty()) << "seed " << seed << ", focus moved by itself:\n"
                                       << focusLanded.join("\n").toStdString();
    EXPECT_TRUE(clicksThatScrolled.isEmpty()) << "seed " << seed << ", clicks that scrolled:\n"
                                              << clicksThatScrolled.join("\n").toStdString();
    EXPECT_TRUE(clicksThatMissed.isEmpty()) << "seed " << seed << ", clicks that missed their control:\n"
                                            << clicksThatMissed.join("\n").toStdString();
    vt::saveScreenshot(window(), "random-walk-last-frame");

    const auto sorted = [](const QSet<QString>& set) {
        QStringList list(set.begin(), set.end());
        list.sort();
        return list.join(", ").toStdString();
    };
    std::cout << "runs started: " << runsStarted << "\nmenus opened: " << sorted(menusOpened) << "\nmenu items chosen: " << sorted(menuItemsChosen)
              << "\nfolder names typed: " << sorted(folderNamesTyped) << std::endl;
    QStringList outside(outOfReach.begin(), outOfReach.end());
    outside.sort();
    EXPECT_TRUE(outside.isEmpty()) << "seed " << seed
                                   << ": items beyond the window's sides, where no wheel brings them:\n"
                                   << outside.join("\n").toStdString();
    // A walk shorter than the suite's is a replay: it need not reach everything.
    if (!fullLength) return;
    for (const QString& kind : kMenuItemKinds)
        EXPECT_TRUE(menuItemsChosen.contains(kind)) << "seed " << seed << " never chose " << kind.toStdString();
    for (const QString& menu : kMenusToOpen)
        EXPECT_TRUE(menusOpened.contains(menu)) << "seed " << seed << " never opened " << menu.toStdString();
    for (const QString& size : kFolderNameSizes)
        EXPECT_TRUE(folderNamesTyped.contains(size))
            << "seed " << seed << " never typed a " << size.toStdString() << " folder name";
}

}  // namespace
}  // namespace vantrel
