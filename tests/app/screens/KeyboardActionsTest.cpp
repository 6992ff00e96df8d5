// The keyboard through actions, in the real window: what opens something opens it on Enter as on
// Space, an action leaves the focus on a visible control with its ring (never back at the
// sidebar), and a field left with a long text shows that text's start. Keys only, as a person
// without a mouse works.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include <QApplication>
#include <QFileDialog>
#include <QFocusEvent>
#include <QImage>
#include <QSignalSpy>
#include <QTimer>

#include "FlowScreensFixture.h"
#include "app/shell/RunInputFileDialog.h"
#include "main/FocusCheck.h"
#include "runtime/ApprovalGate.h"

namespace vantrel {
namespace {

using testing::findItemBelow;
using testing::isBlank;
using testing::saveScreenshot;
using testing::TempDir;

const std::string kLLMFlow =
    "flow:\n  id: names\n  name: names flow\n  version: 1.0.0\n  triggers: []\n  steps:\n"
    "    - {id: search, name: Search mail, type: gmail-search, capabilities: [network]}\n"
    "    - {id: propose, name: Propose names, type: llm-generate-structured, config: {llm_role: naming_proposal}}\n";

constexpr const char* kTwoStepFlow =
    "flow:\n  id: two\n  name: two flow\n  version: 1.0.0\n  triggers: []\n  steps:\n"
    "    - {id: first, name: First step, type: context-prepare}\n"
    "    - {id: second, name: Second step, type: context-prepare}\n";

constexpr const char* kFileInputFlow =
    "flow:\n  id: statement\n  name: Statement\n  version: 1.0.0\n  triggers: []\n  steps:\n"
    "    - {id: statement, name: Statement, type: filesystem-input-file, block: filesystem.input-file@0.1.0}\n";

constexpr const char* kGateFlow =
    "flow:\n  id: receipts\n  name: Receipts\n  version: 1.0.0\n  triggers: []\n  steps:\n"
    "    - {id: review, name: Review names, type: batch-approval}\n";

const QString kLongText =
    QStringLiteral("Northwind Traders and Partners Cooperative of the Lower Valley, Accounts Payable and Receivable");

class KeyboardActionsTest : public testing::FlowScreensFixture {
protected:
    void SetUp() override {
        // The start-up checks reach the fake peer only, never a server of this machine.
        testing::writeFile(environment.dataRoot() / "app-settings.json",
                           "{\"launchAtLogin\": false, \"ollamaURL\": \"" + environment.peer.baseURL() + "\"}");
        environment.peer.on("GET", "/api/tags", testing::ScriptedResponse::json(500, "{}"));
    }

    void start(QSize size = QSize(1280, 820)) {
        startShell();
        window()->resize(size);
        ASSERT_TRUE(testing::waitUntil([&] { return window()->size() == size; }));
    }

    QQuickItem* focused() const { return window()->activeFocusItem(); }

    static bool holds(const QQuickItem* root, const QQuickItem* item) {
        for (const QQuickItem* up = item; up; up = up->parentItem())
            if (up == root) return true;
        return false;
    }
    static bool isFocusRing(const QQuickItem* item) { return item->property("shown").isValid(); }
    // Whether the item's own focus ring (one at or below it that belongs to no other control)
    // shows.
    static bool ringShown(QQuickItem* item) {
        if (!item || !item->isVisible()) return false;
        if (isFocusRing(item)) return item->property("shown").toBool();
        for (QQuickItem* child : item->childItems())
            if (ringShown(child)) return true;
        return false;
    }
    // Whether the item lies wholly inside every scrolling area around it, and with its ring inside
    // the window and everything that clips it.
    bool inView(QQuickItem* item) const {
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const QRectF ringed = box.adjusted(-3, -3, 3, 3);
        if (!QRectF(QPointF(0, 0), window()->size()).contains(ringed)) return false;
        for (QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
            const QRectF area = up->mapRectToScene(QRectF(0, 0, up->width(), up->height()));
            if (up->clip() && !area.contains(ringed)) return false;
            if (up->inherits("QQuickFlickable") && !area.contains(box)) return false;
        }
        return true;
    }
    bool inSidebar(const QQuickItem* item) const { return holds(this->item("sidebarView"), item); }

    // The focus rests on the control named `name` (below `under`, when given): visible, in view,
    // its ring shown.
    bool focusRestsOn(const QString& name, QQuickItem* under = nullptr) {
        return testing::waitUntil([&] {
            QQuickItem* now = focused();
            return now && now->objectName() == name && (!under || holds(under, now)) && now->isVisible() &&
                   inView(now) && ringShown(now);
        });
    }
    std::string focusReport() const {
        QQuickItem* now = focused();
        if (!now) return "focus on nothing";
        QStringList path;
        for (QQuickItem* up = now; up && path.size() < 6; up = up->parentItem())
            if (!up->objectName().isEmpty()) path.append(up->objectName());
        const QRectF box = now->mapRectToScene(QRectF(0, 0, now->width(), now->height()));
        return QStringLiteral("focus on %1 (%2) at %3,%4 %5x%6, %7, ring %8")
            .arg(path.join(" < "), QString::fromLatin1(now->metaObject()->className()))
            .arg(box.x())
            .arg(box.y())
            .arg(box.width())
            .arg(box.height())
            .arg(inView(now) ? "in view" : "not in view", ringShown(now) ? "shown" : "not shown")
            .toStdString();
    }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window(), key, modifiers);
        testing::waitForFrame(window());
    }
    // Tab until the focus is on the control named `name` (below `under`, when given). The focus
    // moves as the key is handled; only the last press waits for the window to draw.
    bool tabTo(const QString& name, QQuickItem* under = nullptr, int limit = 80) {
        for (int i = 0; i < limit; ++i) {
            QQuickItem* now = focused();
            if (now && now->objectName() == name && (!under || holds(under, now))) {
                testing::waitForFrame(window());
                return true;
            }
            QTest::keyClick(window(), Qt::Key_Tab);
        }
        return false;
    }
    void type(const QString& text) {
        for (const QChar c : text) QTest::keyClick(window(), c.toLatin1());
        testing::waitForFrame(window());
    }

    // The step sheet of the flow page's Settings tab, while it is open.
    bool stepSheetOpen() const {
        QQuickItem* loader = item("stepDetailSheetLoader");
        auto* sheet = loader ? loader->property("item").value<QObject*>() : nullptr;
        return sheet && sheet->property("opened").toBool();
    }
    bool stepSheetClosed() const {
        QQuickItem* loader = item("stepDetailSheetLoader");
        return loader && !loader->property("active").toBool();
    }

    QQuickItem* card(const char* flowID) const { return item(QStringLiteral("libraryCard-") + flowID); }
    QQuickItem* folderSection(const std::string& name) const {
        for (const auto& section : store->store().flowFolderSections())
            if (section.name == name) return item(QStringLiteral("folderSection-") + QString::fromStdString(section.id));
        return nullptr;
    }
    // The card menu that is open now, or null.
    QObject* openCardMenu() const {
        for (QObject* candidate : item("flowLibrary")->findChildren<QObject*>("flowContextMenu"))
            if (candidate->property("opened").toBool()) return candidate;
        return nullptr;
    }

    // A workflow whose run stops at its approval gate with two proposals, then files what is
    // approved.
    void addGateFlow() {
        environment.addBuiltInWorkflow("receipts", kGateFlow);
        environment.engine->onPrepare = [this](const std::string&, const std::string& trigger, int,
                                            const testing::FakeRunEngine::Progress&, std::stop_token) {
            FlowDefinition definition;
            definition.id = "receipts";
            definition.name = "Receipts";
            definition.version = "1.0.0";
            definition.steps = {FlowStep{"review", "Review names", std::nullopt, "batch-approval", std::nullopt,
                                         std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt}};
            GenericWorkflowApprovalCheckpoint checkpoint;
            checkpoint.workflow = definition;
            checkpoint.flowID = "receipts";
            checkpoint.flowName = "Receipts";
            checkpoint.approvalStepID = "review";
            checkpoint.startedAt = environment.clock->wallNow();
            checkpoint.stagingDirectory = staging.path() / ("run-" + std::to_string(++runs));
            std::filesystem::create_directories(checkpoint.stagingDirectory);
            std::vector<ApprovalProposal> proposals;
            for (int index = 1; index <= 2; ++index) {
                ApprovalProposal row;
                row.index = index;
                row.date = "2026-01-0" + std::to_string(index);
                row.sender = "billing@example.com";
                row.subject = "Your receipt";
                row.originalName = "attachment-" + std::to_string(index) + ".pdf";
                row.proposedName = "receipt-" + std::to_string(index) + ".pdf";
                row.isSelected = true;
                proposals.push_back(row);
            }
            return makePreparedApprovalRun(checkpoint, trigger, proposals, std::nullopt, {});
        };
        environment.engine->onFinalize = testing::fileApprovedReceipts;
    }
    // Starts the gate workflow's run and opens its table with a click on "Go to approval".
    void openApprovalTable() {
        dashboard().startRun("receipts", "Manual", true);
        ASSERT_TRUE(testing::waitUntil([&] { return gateButton() != nullptr; }));
        click(gateButton());
        ASSERT_TRUE(testing::waitUntil([&] { return item("approvalTableView") != nullptr; }));
        ASSERT_TRUE(testing::waitForSettledLayout(window(), item("approvalTableView")));
    }
    // The visible "Go to approval" of the running gate workflow, or null.
    QQuickItem* gateButton() const {
        QQuickItem* row = item("liveStepRow_review");
        QQuickItem* button = row ? findItemBelow(row, "stepActionButton") : nullptr;
        return button && button->isVisible() ? button : nullptr;
    }

    void screenshot(const QString& name) { EXPECT_FALSE(isBlank(saveScreenshot(window(), name))) << name.toStdString(); }

    // Does what asks for the run's input file (a press of "Run now"), and answers the chooser by
    // keys: the file in the folder, and Enter. The chooser runs its own event loop inside that
    // press: it is answered from there, once it shows, as a person would; whether it was.
    bool answerTheChooserByEnter(const std::filesystem::path& folder, const QString& file, const std::function<void()>& ask) {
        bool answered = false;
        QTimer answer;
        answer.setInterval(20);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || answered) return;
            answered = true;
            // As a desktop does: the chooser takes the keys, and the main window loses its focus
            // until the chooser has closed.
            QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
            QCoreApplication::sendEvent(window(), &out);
            dialog->setDirectory(QString::fromStdString(folder.string()));
            dialog->selectFile(file);
            QWidget* focusedWidget = QApplication::focusWidget();
            QTest::keyClick(focusedWidget ? focusedWidget : dialog, Qt::Key_Return);
        });
        answer.start();
        ask();
        answer.stop();
        return answered;
    }
    // The main window has the focus back from the chooser.
    void chooserClosed() {
        QFocusEvent in(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
        QCoreApplication::sendEvent(window(), &in);
    }
    // The names of the controls whose ring shows.
    QStringList ringedControls() const { return testing::ringedItemNames(window()); }
    // The run page that a run brought up holds the focus itself: no control of it has the focus or
    // shows a ring.
    bool runPageHoldsTheFocusItself() {
        return testing::waitUntil([&] {
            QQuickItem* now = focused();
            const bool onAControl = now && now->activeFocusOnTab() && holds(page(), now);
            return !onAControl && ringedControls().isEmpty();
        });
    }

    TempDir staging;
    int runs = 0;
    // Let a scripted run go on to its next step; they outlive the run's thread.
    testing::Signal nextStep;
    testing::Signal lastStep;
};

// Enter (Return and the keypad's), and Space, open a step's sheet from its row, and Escape or Enter
// on its close button gives the row the focus back, ringed. The model rows, the settings tabs and the
// model list answer Enter as they answer Space.
TEST_F(KeyboardActionsTest, WhatOpensSomethingOpensItOnEnterAsOnSpace) {
    environment.addBuiltInWorkflow("names", kLLMFlow);
    start();
    dashboard().editClientProfile([](ClientProfile& profile) {
        profile.llmRouting = profile.llmRouting.settingStepProvider("names", "propose", "claude-sonnet");
    });
    ASSERT_TRUE(show(SidebarSelection::flow("names"), "flowDetailPage"));
    ASSERT_TRUE(tabTo("tabSettings")) << focusReport();
    press(Qt::Key_Return);
    ASSERT_TRUE(testing::waitUntil([&] { return item("settingsTab") != nullptr; }));
    ASSERT_TRUE(tabTo("stepRow1")) << focusReport();

    struct Key {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    for (const Key& key : {Key{"Return", Qt::Key_Return, Qt::NoModifier},
                           Key{"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier}, Key{"Space", Qt::Key_Space, {}}}) {
        SCOPED_TRACE(key.name);
        press(key.key, key.modifiers);
        ASSERT_TRUE(testing::waitUntil([&] { return stepSheetOpen(); }));
        EXPECT_EQ(textOf(item("stepID")), "propose");
        press(Qt::Key_Escape);
        ASSERT_TRUE(testing::waitUntil([&] { return stepSheetClosed(); }));
        ASSERT_TRUE(focusRestsOn("stepRow1")) << focusReport();
    }
    // Enter on the sheet's close button closes it as Space would.
    press(Qt::Key_Return);
    ASSERT_TRUE(testing::waitUntil([&] { return stepSheetOpen(); }));
    for (int i = 0; i < 20 && focused() && focused()->objectName() != "sheetCloseButton"; ++i) press(Qt::Key_Tab);
    ASSERT_TRUE(focusRestsOn("sheetCloseButton")) << focusReport();
    screenshot("keyboard-step-sheet");
    press(Qt::Key_Return);
    ASSERT_TRUE(testing::waitUntil([&] { return stepSheetClosed(); }));
    ASSERT_TRUE(focusRestsOn("stepRow1")) << focusReport();

    // A model row is picked by Enter: "Use Workflow Default" replaces the step's hosted model.
    QQuickItem* picker = item("stepPicker0");
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(tabTo("defaultRow", picker)) << focusReport();
    EXPECT_FALSE(findItemBelow(focused(), "inUseLabel")->isVisible());
    press(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(testing::waitUntil([&] { return findItemBelow(focused(), "inUseLabel")->isVisible(); }))
        << focusReport();

    // The settings page's tabs, and its list of local models.
    ASSERT_TRUE(show(SidebarSelection::settings(), "settingsPage"));
    ASSERT_TRUE(tabTo("clientProfileTabButton")) << focusReport();
    press(Qt::Key_Return);
    EXPECT_TRUE(testing::waitUntil([&] { return item("clientProfileTabSlot")->isVisible(); }));
    press(Qt::Key_Backtab);
    ASSERT_TRUE(focusRestsOn("appTabButton")) << focusReport();
    press(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(testing::waitUntil([&] { return !item("clientProfileTabSlot")->isVisible(); }));
    QQuickItem* models = item("localModelPicker");
    ASSERT_TRUE(tabTo("localModelPicker")) << focusReport();
    for (const Key& key : {Key{"Return", Qt::Key_Return, Qt::NoModifier}, Key{"Space", Qt::Key_Space, {}}}) {
        SCOPED_TRACE(key.name);
        auto* list = models->property("popup").value<QObject*>();
        press(key.key, key.modifiers);
        ASSERT_TRUE(testing::waitUntil([&] { return list->property("opened").toBool(); }));
        press(Qt::Key_Escape);
        ASSERT_TRUE(testing::waitUntil([&] { return !list->property("visible").toBool(); }));
        EXPECT_EQ(focused(), models) << focusReport();
    }
}

// "Run now", "Go to approval", the reject question and "Approve selected", by keys only: each new
// page or stage takes the focus on its first control, ringed and in view, but the run page, whose
// first control stops the run, takes it itself; a closed question gives it back to the button that
// asked it, and Tab goes on from there, never from the sidebar.
TEST_F(KeyboardActionsTest, RunNowAndEveryStageAfterItLeaveTheFocusOnTheirFirstControl) {
    addGateFlow();
    start();
    ASSERT_TRUE(show(SidebarSelection::home(), "homePage"));

    // "Run now" on the workflow's card opens the run page, and Tab goes into it at "Stop run".
    ASSERT_TRUE(tabTo("runNowButton")) << focusReport();
    press(Qt::Key_Return);
    ASSERT_TRUE(testing::waitUntil([&] { return pageName() == "runPage"; }));
    ASSERT_TRUE(runPageHoldsTheFocusItself()) << focusReport();
    press(Qt::Key_Tab);
    ASSERT_TRUE(focusRestsOn("stopRunButton")) << focusReport();
    screenshot("keyboard-run-now");
    // Tab goes on to the step's "Go to approval" once the run waits there.
    ASSERT_TRUE(testing::waitUntil([&] { return gateButton() != nullptr; }));
    press(Qt::Key_Tab);
    ASSERT_TRUE(focusRestsOn("stepActionButton")) << focusReport();

    // The approval table takes the focus on its first box; Tab goes on into the rows.
    press(Qt::Key_Return);
    ASSERT_TRUE(testing::waitUntil([&] { return item("approvalTableView") != nullptr; }));
    ASSERT_TRUE(focusRestsOn("selectAllCheckBox")) << focusReport();
    screenshot("keyboard-approval-arrival");
    press(Qt::Key_Tab);
    ASSERT_TRUE(focusRestsOn("rowCheckBox", item("proposalRow_0"))) << focusReport();

    // Escape on the reject question gives its button the focus back.
    ASSERT_TRUE(tabTo("rejectAllButton")) << focusReport();
    press(Qt::Key_Space);
    ASSERT_TRUE(testing::waitUntil([&] {
        QQuickItem* cancel = item("rejectAllCancelButton");
        return cancel && cancel->isVisible();
    }));
    press(Qt::Key_Escape);
    ASSERT_TRUE(focusRestsOn("rejectAllButton")) << focusReport();
    press(Qt::Key_Tab);
    ASSERT_TRUE(focusRestsOn("approveSelectedButton")) << focusReport();

    // Approving files the run; its summary takes the focus on "View audit log".
    press(Qt::Key_Return);
    ASSERT_TRUE(testing::waitUntil([&] { return item("completionSummaryView") != nullptr; }));
    ASSERT_TRUE(focusRestsOn("viewAuditLogButton")) << focusReport();
    screenshot("keyboard-run-complete");
    press(Qt::Key_Tab);
    ASSERT_TRUE(testing::waitUntil([&] {
        QQuickItem* now = focused();
        return now && now->objectName().startsWith("viewAuditLog") && now->objectName() != "viewAuditLogButton";
    })) << focusReport();
    EXPECT_FALSE(inSidebar(focused()));
}

// A run that moves on while the person works elsewhere brings its page back, as it should, but
// never the focus: after the page that a step's report brings up replaces the one they were
// typing on, no control holds a ring, and Space (a stray key of their typing) stops nothing. The
// same for a stage that the run's end brings up while "Stop run" holds the focus.
TEST_F(KeyboardActionsTest, APageThatARunBringsUpTakesNoFocusFromThePerson) {
    environment.addBuiltInWorkflow("two", kTwoStepFlow);
    environment.engine->onRun = [this](const std::string& flowID, int, const testing::FakeRunEngine::Progress& progress,
                                    std::stop_token stop) {
        using State = GenericScriptWorkflowProgressState;
        progress({"first", State::running, 0, 2, std::nullopt});
        if (!nextStep.wait(stop)) throw std::runtime_error("Request was cancelled");
        progress({"first", State::finished, 0, 2, 0.5});
        progress({"second", State::running, 1, 2, std::nullopt});
        if (!lastStep.wait(stop)) throw std::runtime_error("Request was cancelled");
        progress({"second", State::finished, 1, 2, 0.5});
        GenericScriptWorkflowRunResult result;
        result.flowID = flowID;
        result.flowName = "two flow";
        result.startedAt = environment.clock->wallNow();
        result.outputSummary = "done";
        return result;
    };
    start();
    ASSERT_TRUE(show(SidebarSelection::home(), "homePage"));
    ASSERT_TRUE(tabTo("runNowButton")) << focusReport();
    press(Qt::Key_Return);
    ASSERT_TRUE(testing::waitUntil([&] { return pageName() == "runPage"; }));
    ASSERT_TRUE(runPageHoldsTheFocusItself()) << focusReport();

    // To the client name, by the sidebar and the tab, and typing there.
    click(item("sidebarSettings"));
    ASSERT_TRUE(testing::waitUntil([&] { return pageName() == "settingsPage"; }));
    click(item("clientProfileTabButton"));
    ASSERT_TRUE(testing::waitUntil([&] { return item("clientProfileTabSlot")->isVisible(); }));
    QQuickItem* field = findItemBelow(item("clientNameRow"), "settingField");
    click(field);
    ASSERT_TRUE(testing::waitUntil([&] { return field->hasActiveFocus(); }));
    type("Abc");

    // The next step's report brings the run page back over the settings page.
    nextStep.set();
    ASSERT_TRUE(testing::waitUntil([&] { return pageName() == "runPage" && item("stopRunButton") != nullptr; }));
    ASSERT_TRUE(testing::waitForSettledLayout(window(), page()));
    EXPECT_FALSE(ringShown(page())) << focusReport();
    EXPECT_FALSE(item("stopRunButton")->hasActiveFocus()) << focusReport();
    screenshot("keyboard-run-page-brought-up");
    press(Qt::Key_Space);
    type("d");
    EXPECT_EQ(pageName(), "runPage");
    EXPECT_TRUE(dashboard().isRunLive("two")) << "a key typed for the settings page stopped the run";

    // Tab goes into the run page from its first control; the run's end then replaces that stage
    // without landing the focus on the summary's buttons.
    press(Qt::Key_Tab);
    ASSERT_TRUE(focusRestsOn("stopRunButton")) << focusReport();
    lastStep.set();
    ASSERT_TRUE(testing::waitUntil([&] { return item("completionSummaryView") != nullptr; }));
    ASSERT_TRUE(testing::waitForSettledLayout(window(), page()));
    EXPECT_FALSE(ringShown(page())) << focusReport();
    press(Qt::Key_Space);
    EXPECT_EQ(pageName(), "runPage") << "a key meant for \"Stop run\" acted on the summary";
    // Backtab goes into the summary from its end.
    press(Qt::Key_Backtab);
    EXPECT_TRUE(focusRestsOn("viewAuditLogSecondaryButton")) << focusReport();
}

// "Run now" of a workflow that asks for its input file: the chooser, answered by keys, closes onto
// the run page, which has the focus itself, as after "Run now" without a chooser: nothing rings, and
// Tab goes into the page at "Stop run".
TEST_F(KeyboardActionsTest, TheRunPageAfterTheInputChooserHasTheFocus) {
    environment.addBuiltInWorkflow("statement", kFileInputFlow);
    environment.runInputFilePicker = std::make_shared<RunInputFileDialog>();
    keepRunsGoing();
    TempDir inputs;
    testing::writeFile(inputs.path() / "march.pdf", "%PDF-1.4\n");
    start();
    ASSERT_TRUE(show(SidebarSelection::flow("statement"), "flowDetailPage"));
    ASSERT_TRUE(tabTo("overviewRunNowButton")) << focusReport();

    ASSERT_TRUE(answerTheChooserByEnter(inputs.path(), "march.pdf", [&] { press(Qt::Key_Return); }));
    ASSERT_TRUE(testing::waitUntil([&] { return pageName() == "runPage"; }));
    chooserClosed();
    EXPECT_TRUE(runPageHoldsTheFocusItself()) << focusReport();
    screenshot("keyboard-run-after-chooser");
    press(Qt::Key_Tab);
    EXPECT_TRUE(focusRestsOn("stopRunButton")) << focusReport();
    dashboard().cancelRun("statement");
}

// However the person starts a run (a click on "Run now", Enter on it, Enter in the chooser of the
// run's input file, a file dropped on the workflow's page), the run page that comes up holds the
// focus itself: no control has it and nothing rings, and a second Enter, as a person presses it
// again after the one that started the run, stops nothing. At 1100×760 and 1280×820.
TEST_F(KeyboardActionsTest, ARunsPageHoldsTheFocusItselfHoweverTheRunWasStarted) {
    environment.addBuiltInWorkflow("two", kTwoStepFlow);
    environment.addBuiltInWorkflow("statement", kFileInputFlow);
    environment.runInputFilePicker = std::make_shared<RunInputFileDialog>();
    keepRunsGoing();
    TempDir inputs;
    testing::writeFile(inputs.path() / "march.pdf", "%PDF-1.4\n");
    start();

    struct Start {
        const char* name;
        const char* flowID;
        std::function<void()> run;
    };
    const std::vector<Start> starts = {
        {"a click on Run now", "two", [&] { click(item("runNowButton")); }},
        {"Enter on Run now", "two",
         [&] {
             ASSERT_TRUE(tabTo("runNowButton")) << focusReport();
             press(Qt::Key_Return);
         }},
        {"Enter in the chooser", "statement",
         [&] {
             ASSERT_TRUE(answerTheChooserByEnter(inputs.path(), "march.pdf", [&] { click(item("runNowButton")); }));
         }},
        {"a dropped file", "statement",
         [&] { dropURLs(item("flowTitle"), {QUrl::fromLocalFile(QString::fromStdString((inputs.path() / "march.pdf").string()))}); }},
    };
    for (const QSize size : {QSize(1100, 760), QSize(1280, 820)}) {
        window()->resize(size);
        ASSERT_TRUE(testing::waitUntil([&] { return window()->size() == size; }));
        for (const Start& way : starts) {
            const std::string what = std::string(way.name) + " at " + std::to_string(size.width());
            SCOPED_TRACE(what);
            ASSERT_TRUE(show(SidebarSelection::flow(way.flowID), "flowDetailPage"));
            way.run();
            ASSERT_TRUE(testing::waitUntil([&] { return pageName() == "runPage" && item("stopRunButton") != nullptr; }));
            chooserClosed();
            ASSERT_TRUE(testing::waitForSettledLayout(window(), page()));
            QQuickItem* stop = item("stopRunButton");
            EXPECT_TRUE(runPageHoldsTheFocusItself())
                << focusReport() << "; ringed: " << ringedControls().join(", ").toStdString();
            screenshot(QStringLiteral("run-page-after-%1-%2").arg(QString(way.name).replace(' ', '-')).arg(size.width()));

            QSignalSpy stopped(stop, SIGNAL(clicked()));
            press(Qt::Key_Return);
            EXPECT_EQ(stopped.count(), 0) << "a second Enter pressed \"Stop run\"";
            EXPECT_TRUE(dashboard().isRunLive(way.flowID));
            EXPECT_EQ(pageName().toStdString(), "runPage");

            dashboard().cancelRun(way.flowID);
            ASSERT_TRUE(testing::waitUntil([&] { return !dashboard().isRunLive(way.flowID) && pageName() != "runPage"; }));
        }
    }
}

// The library by keys only: a new folder, a card moved up, down and into a folder through its
// menu, a folder deleted through its own, and menus closed by Escape each leave the focus on the
// folder or card they made or moved (or on what opened the menu), ringed and in view, and Tab
// goes on from there.
TEST_F(KeyboardActionsTest, LibraryChoicesLeaveTheFocusOnWhatTheyMadeOrMoved) {
    environment.addBuiltInWorkflow("alpha");
    environment.addBuiltInWorkflow("beta");
    start();
    ASSERT_TRUE(show(SidebarSelection::flowsPage(), "flowsPage"));
    ASSERT_TRUE(testing::waitUntil([&] { return card("alpha") && card("beta"); }));

    // A new folder: its menu button takes the focus, and Tab goes on to the first card.
    ASSERT_TRUE(tabTo("newFolderButton")) << focusReport();
    press(Qt::Key_Return);
    ASSERT_TRUE(focusRestsOn("folderNameField")) << focusReport();
    type("Receipts");
    press(Qt::Key_Return);
    ASSERT_TRUE(testing::waitUntil([&] { return folderSection("Receipts") != nullptr; }));
    ASSERT_TRUE(focusRestsOn("folderMenuButton", folderSection("Receipts"))) << focusReport();
    screenshot("keyboard-new-folder");
    press(Qt::Key_Tab);
    ASSERT_TRUE(focusRestsOn("viewButton", card("alpha"))) << focusReport();

    // Escape on a card's menu leaves the focus, ringed, on what opened it.
    press(Qt::Key_Menu);
    ASSERT_TRUE(testing::waitUntil([&] { return openCardMenu() != nullptr; }));
    press(Qt::Key_Escape);
    ASSERT_TRUE(testing::waitUntil([&] { return openCardMenu() == nullptr; }));
    ASSERT_TRUE(focusRestsOn("viewButton", card("alpha"))) << focusReport();
    press(Qt::Key_Tab);
    ASSERT_TRUE(focusRestsOn("runNowButton", card("alpha"))) << focusReport();

    // "Move down" from "Run now": the moved card's "Run now" keeps the focus, then "Move up" by
    // Space. Each is the first choice of its menu, which the Menu key highlights.
    struct Move {
        Qt::Key key;
        std::vector<std::string> order;
    };
    for (const Move& move : {Move{Qt::Key_Return, {"beta", "alpha"}}, Move{Qt::Key_Space, {"alpha", "beta"}}}) {
        press(Qt::Key_Menu);
        ASSERT_TRUE(testing::waitUntil([&] { return openCardMenu() != nullptr; }));
        press(move.key);
        ASSERT_TRUE(testing::waitUntil([&] { return sectionFlows("Uncategorized") == move.order; }));
        ASSERT_TRUE(focusRestsOn("runNowButton", card("alpha"))) << focusReport();
        screenshot(QStringLiteral("keyboard-card-moved-") + (move.key == Qt::Key_Return ? "down" : "up"));
    }
    press(Qt::Key_Backtab);
    ASSERT_TRUE(focusRestsOn("viewButton", card("alpha"))) << focusReport();

    // "Move to folder", "Receipts", by keys: the card leaves its group and keeps the focus.
    press(Qt::Key_Menu);
    ASSERT_TRUE(testing::waitUntil([&] { return openCardMenu() != nullptr; }));
    press(Qt::Key_Down);
    press(Qt::Key_Right);
    ASSERT_TRUE(testing::waitUntil([&] {
        QObject* submenu = testing::descendant(openCardMenu(), "moveToFolderMenu");
        return submenu && submenu->property("opened").toBool();
    }));
    press(Qt::Key_Down);
    press(Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_TRUE(testing::waitUntil([&] { return sectionFlows("Receipts") == std::vector<std::string>{"alpha"}; }));
    ASSERT_TRUE(focusRestsOn("viewButton", folderSection("Receipts"))) << focusReport();
    screenshot("keyboard-card-into-folder");
    press(Qt::Key_Tab);
    ASSERT_TRUE(focusRestsOn("runNowButton", card("alpha"))) << focusReport();

    // The folder's menu: Escape gives its button the ring back; "Delete folder" leaves the focus
    // on the group that takes the folder's place.
    press(Qt::Key_Backtab);
    press(Qt::Key_Backtab);
    ASSERT_TRUE(focusRestsOn("folderMenuButton", folderSection("Receipts"))) << focusReport();
    press(Qt::Key_Space);
    QObject* folderMenu = testing::descendant(folderSection("Receipts"), "folderMenu");
    ASSERT_TRUE(testing::waitUntil([&] { return folderMenu->property("opened").toBool(); }));
    press(Qt::Key_Escape);
    ASSERT_TRUE(focusRestsOn("folderMenuButton", folderSection("Receipts"))) << focusReport();
    press(Qt::Key_Return);
    ASSERT_TRUE(testing::waitUntil([&] { return folderMenu->property("opened").toBool(); }));
    press(Qt::Key_Return);
    ASSERT_TRUE(testing::waitUntil([&] { return folderSection("Receipts") == nullptr; }));
    ASSERT_TRUE(focusRestsOn("viewButton", folderSection("Uncategorized"))) << focusReport();
    EXPECT_FALSE(inSidebar(focused()));
}

// "New folder", reached by Tab far enough down for the page to scroll to it, opens its form where
// the button stood: the name field takes the focus there, in view and ringed, and shows what is
// typed into it. Escape cancels the form, and "New folder" takes the focus back.
TEST_F(KeyboardActionsTest, TheNewFolderFormOpensWhereTheButtonWasAndEscapeCancelsIt) {
    for (const char* id : {"alpha", "beta", "gamma", "delta", "epsilon", "zeta"}) environment.addBuiltInWorkflow(id);
    start();
    for (const QSize size : {QSize(1280, 820), QSize(1100, 760)}) {
        SCOPED_TRACE(size.width());
        window()->resize(size);
        // The page made afresh, at its top.
        ASSERT_TRUE(show(SidebarSelection::home(), "homePage"));
        ASSERT_TRUE(show(SidebarSelection::flowsPage(), "flowsPage"));
        ASSERT_TRUE(testing::waitUntil([&] { return card("zeta") != nullptr; }));
        auto* area = item("flowsPage")->property("contentItem").value<QQuickItem*>();
        ASSERT_EQ(area->property("contentY").toReal(), 0);

        ASSERT_TRUE(tabTo("newFolderButton")) << focusReport();
        ASSERT_TRUE(focusRestsOn("newFolderButton")) << focusReport();
        // Only a page that scrolled to the button shows the fault.
        ASSERT_GT(area->property("contentY").toReal(), 0);
        const qreal buttonY = focused()->mapToScene(QPointF(0, 0)).y();

        press(Qt::Key_Return);
        ASSERT_TRUE(focusRestsOn("folderNameField")) << focusReport();
        QQuickItem* field = focused();
        type("Abc");
        EXPECT_EQ(textOf(field), "Abc");
        ASSERT_TRUE(focusRestsOn("folderNameField")) << focusReport();
        // Where the button was, not where the page's top or its end would put it.
        EXPECT_NEAR(field->mapToScene(QPointF(0, 0)).y(), buttonY, field->height()) << focusReport();
        screenshot(QStringLiteral("keyboard-new-folder-field-typed-%1").arg(size.width()));

        press(Qt::Key_Escape);
        ASSERT_TRUE(testing::waitUntil([&] { return !item("newFolderForm")->isVisible(); }));
        ASSERT_TRUE(focusRestsOn("newFolderButton")) << focusReport();
        // The form opens again empty; Escape from its buttons cancels it as well.
        press(Qt::Key_Space);
        ASSERT_TRUE(focusRestsOn("folderNameField")) << focusReport();
        EXPECT_EQ(textOf(field), "");
        press(Qt::Key_Tab);
        ASSERT_TRUE(focusRestsOn("createFolderButton")) << focusReport();
        press(Qt::Key_Escape);
        ASSERT_TRUE(focusRestsOn("newFolderButton")) << focusReport();
        EXPECT_FALSE(item("newFolderForm")->isVisible());
        // Nothing made: the uncategorized group is the only one.
        EXPECT_EQ(dashboard().flowFolderSections().size(), 1u);
    }
}

// Every button that checks a provider's connection closes while its check runs. Pressed by keys, it
// takes the focus back, ringed and in view, once the check is over: "Verify connection" of both
// providers on the settings page, and "Verify" of both providers in a flow's model picker.
TEST_F(KeyboardActionsTest, AVerifyButtonTakesItsRingBackWhenItsCheckEnds) {
    environment.addBuiltInWorkflow("names", kLLMFlow);
    start();
    AppSettings settings = dashboard().appSettings();
    settings.anthropicAPIKey = "sk-test";
    dashboard().setAppSettings(settings);
    // Each check waits at the fake peer until the test lets it go, however slow the screen is.
    const testing::AnswerHold hold;
    hold.letGo();
    environment.peer.on("GET", "/api/tags", hold.answer(testing::ScriptedResponse::json(500, "{}")));
    environment.peer.on("GET", "/v1/models", hold.answer(testing::ScriptedResponse::json(401, "{}")));

    struct Button {
        const char* name;
        std::function<QQuickItem*()> area;
        QString objectName;
    };
    const auto onSettings = [&](const char* section) {
        return [this, section] {
            if (pageName() != "settingsPage") {
                EXPECT_TRUE(show(SidebarSelection::settings(), "settingsPage"));
            }
            return item(section);
        };
    };
    const auto onFlowSettings = [&](const char* section) {
        return [this, section]() -> QQuickItem* {
            if (pageName() != "flowDetailPage") {
                EXPECT_TRUE(show(SidebarSelection::flow("names"), "flowDetailPage"));
                EXPECT_TRUE(tabTo("tabSettings")) << focusReport();
                press(Qt::Key_Return);
                EXPECT_TRUE(testing::waitUntil([&] { return item("workflowDefaultPicker") != nullptr; }));
            }
            return findItemBelow(item("workflowDefaultPicker"), section);
        };
    };
    const Button buttons[] = {
        {"Anthropic on the settings page", onSettings("anthropicSettingsSection"), "verifyConnectionButton"},
        {"Ollama on the settings page", onSettings("ollamaSettingsSection"), "verifyConnectionButton"},
        {"Anthropic in the model picker", onFlowSettings("hostedSection"), "verifyButton"},
        {"Ollama in the model picker", onFlowSettings("localSection"), "verifyButton"},
    };
    for (const Button& button : buttons) {
        SCOPED_TRACE(button.name);
        QQuickItem* area = button.area();
        ASSERT_NE(area, nullptr);
        ASSERT_TRUE(tabTo(button.objectName, area)) << focusReport();
        QQuickItem* verify = focused();
        hold.holdAgain();
        press(Qt::Key_Space);
        ASSERT_TRUE(testing::waitUntil([&] { return !verify->isEnabled(); }));
        hold.letGo();
        ASSERT_TRUE(testing::waitUntil([&] { return verify->isEnabled(); }));
        ASSERT_TRUE(focusRestsOn(button.objectName, area)) << focusReport();
    }
    screenshot("keyboard-verify-checked");
}

// A field left with a text longer than it shows that text's start, wherever its caret was left:
// drawn as the same field given that text afresh (which lays it out from its start) draws it. The
// client name on the settings page, a folder name on the flows page and a proposed name in the
// approval table, each typed at its end and left with Tab.
TEST_F(KeyboardActionsTest, AFieldLeftWithALongTextShowsItsStart) {
    addGateFlow();
    start(QSize(1100, 760));
    struct Field {
        const char* name;
        std::function<void()> reach;
        // Brings the field back into view once the focus has left it, where leaving moves it away.
        std::function<void()> showAgain = [] {};
    };
    const Field fields[] = {
        {"client-name",
         [&] {
             ASSERT_TRUE(show(SidebarSelection::settings(), "settingsPage"));
             ASSERT_TRUE(tabTo("clientProfileTabButton")) << focusReport();
             press(Qt::Key_Space);
             ASSERT_TRUE(testing::waitUntil([&] { return item("clientProfileTabSlot")->isVisible(); }));
             ASSERT_TRUE(tabTo("settingField", item("clientNameRow"))) << focusReport();
         }},
        {"folder-name",
         [&] {
             ASSERT_TRUE(show(SidebarSelection::flowsPage(), "flowsPage"));
             ASSERT_TRUE(tabTo("newFolderButton")) << focusReport();
             press(Qt::Key_Return);
         }},
        {"proposed-name",
         [&] {
             openApprovalTable();
             ASSERT_TRUE(tabTo("proposedNameField", item("proposalRow_0"))) << focusReport();
         },
         [&] {
             QQuickItem* table = item("approvalTableView");
             QMetaObject::invokeMethod(table, "scrollSidewaysTo", Q_ARG(QVariant, table->property("maxContentX")));
         }},
    };
    for (const Field& field : fields) {
        SCOPED_TRACE(field.name);
        field.reach();
        if (HasFatalFailure()) return;
        QQuickItem* edited = focused();
        ASSERT_TRUE(edited && edited->inherits("QQuickTextInput")) << focusReport();
        press(Qt::Key_End);
        type(QStringLiteral(" ") + kLongText);
        const QString text = edited->property("text").toString();
        // A text that fits shows its start wherever the caret is, and would prove nothing.
        ASSERT_GT(edited->property("contentWidth").toReal(), edited->width()) << focusReport();
        press(Qt::Key_Tab);
        ASSERT_FALSE(edited->hasActiveFocus());
        field.showAgain();
        ASSERT_TRUE(testing::waitForFrame(window()));
        const qreal scale = window()->devicePixelRatio();
        const QRectF drawn = edited->mapRectToScene(QRectF(0, 0, edited->width(), edited->height()));
        ASSERT_TRUE(QRectF(QPointF(0, 0), window()->size()).contains(drawn));
        const QRect box = QRectF(drawn.topLeft() * scale, drawn.size() * scale).toAlignedRect();
        const QImage left = window()->grabWindow().copy(box);
        screenshot(QStringLiteral("keyboard-field-left-") + field.name);
        // The same text given afresh, without the focus.
        edited->setProperty("text", QString());
        edited->setProperty("text", text);
        ASSERT_TRUE(testing::waitForFrame(window()));
        const QImage fresh = window()->grabWindow().copy(box);
        EXPECT_TRUE(left == fresh) << "the field left with Tab draws its text otherwise than from its start";
    }
}

}  // namespace
}  // namespace vantrel
