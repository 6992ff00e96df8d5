#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QDesktopServices>
#include <QUrl>

#include "ShellFixture.h"
#include "support/TempDir.h"

namespace vantrel {
namespace {

using testing::findItem;
using testing::TempDir;
using testing::isBlank;
using testing::itemsWithoutAccessibleName;
using testing::saveScreenshot;

LiveStep line(const char* id, const char* title, StepAccent accent, LiveStepState state) {
    LiveStep step;
    step.id = id;
    step.title = title;
    step.detail = "0.4s";
    step.accent = accent;
    step.state = state;
    return step;
}

FlowRunSession session(RunStage stage) {
    FlowRunSession run;
    run.flowID = "alpha";
    run.flowName = "alpha flow";
    run.trigger = "Manual";
    run.startedAt = "2026-03-04 09:15";
    run.stage = stage;
    run.subtitle = "Step 2 of 3";
    return run;
}

// Takes the URLs the desktop is asked to open, in place of xdg-open.
class UrlRecorder : public QObject {
    Q_OBJECT
public slots:
    void open(const QUrl& url) { urls.append(url); }

public:
    QList<QUrl> urls;
};

class RunPageTest : public testing::ShellFixture {
protected:
    void SetUp() override {
        environment.addBuiltInWorkflow("alpha");
        startShell();
        // The narrowest window the application allows; clicks wait until the page is laid out at it.
        window()->resize(1100, 760);
        ASSERT_TRUE(testing::waitUntil([&] { return window()->contentItem()->width() == 1100; }));
    }

    // Publishes the session as the coordinator would and shows its run page.
    void publish(const FlowRunSession& run) {
        dashboard().handleRunEvent(SessionUpdatedEvent{run}, run.flowID);
        if (dashboard().selection() != SidebarSelection::run(run.flowID))
            dashboard().setSelection(SidebarSelection::run(run.flowID));
        ASSERT_TRUE(testing::waitUntil([&] { return pageName() == "runPage"; }));
    }

    QQuickItem* stageView(const char* name) const { return item(QString::fromLatin1(name)); }
    bool shows(const char* name) const {
        QQuickItem* view = stageView(name);
        return view != nullptr && view->isVisible();
    }
    static QString textOf(QQuickItem* shown) { return shown ? shown->property("text").toString() : QString(); }

    void screenshot(const char* name) {
        QTest::qWait(50);
        const QImage image = saveScreenshot(window(), QString::fromLatin1(name));
        EXPECT_FALSE(isBlank(image)) << name;
        EXPECT_EQ(itemsWithoutAccessibleName(window()), QStringList()) << name;
    }

    // Counts the visible "Go to approval" buttons.
    int approvalActions() const {
        int count = 0;
        for (const char* id : {"batch-APPROVAL", "review", "sign-off", "file"}) {
            QQuickItem* row = item(QStringLiteral("liveStepRow_") + QString::fromLatin1(id));
            if (!row) continue;
            for (QQuickItem* child : row->findChildren<QQuickItem*>(QStringLiteral("stepActionButton")))
                if (child->isVisible() && child->property("text").toString() == "Go to approval") ++count;
        }
        return count;
    }
};

TEST_F(RunPageTest, TheLiveViewShowsTheRunItsStepsAndTheNote) {
    // No steps yet, no note.
    publish(session(RunStage::running));
    ASSERT_TRUE(testing::waitUntil([&] { return shows("runningFlowView"); }));
    EXPECT_TRUE(shows("stopRunButton"));
    EXPECT_EQ(textOf(item("stopRunButton")), "Stop run");
    EXPECT_FALSE(shows("runNote"));
    EXPECT_EQ(approvalActions(), 0);

    // One gate among three steps; an empty note still shows its banner.
    FlowRunSession run = session(RunStage::running);
    run.liveSteps = {line("file", "1. Fetch", StepAccent::deterministic, LiveStepState::done()),
                     line("review", "2. Review", StepAccent::llm, LiveStepState::waiting()),
                     line("batch-APPROVAL", "3. Approve", StepAccent::deterministic, LiveStepState::waiting())};
    run.privacyNote = "";
    QQuickItem* view = stageView("runningFlowView");
    publish(run);
    ASSERT_TRUE(testing::waitUntil([&] { return approvalActions() == 1; }));
    // The same stage keeps its view.
    EXPECT_EQ(stageView("runningFlowView"), view);
    EXPECT_TRUE(shows("runNote"));
    screenshot("run-page-running");

    // A progress report redraws the lines in place.
    QQuickItem* fetchRow = item(QStringLiteral("liveStepRow_file"));
    ASSERT_NE(fetchRow, nullptr);
    run.liveSteps[0].detail = "1.2s";
    publish(run);
    ASSERT_TRUE(testing::waitUntil([&] { return fetchRow->property("step").toMap().value("detail") == "1.2s"; }));
    EXPECT_EQ(item(QStringLiteral("liveStepRow_file")), fetchRow);

    // Filing offers no action, even on a waiting human step.
    run.stage = RunStage::filing;
    run.liveSteps[1] = line("sign-off", "2. Sign off", StepAccent::human, LiveStepState::waiting());
    run.privacyNote.reset();
    publish(run);
    ASSERT_TRUE(testing::waitUntil([&] { return approvalActions() == 0 && !shows("runNote"); }));
    EXPECT_TRUE(shows("stopRunButton"));
}

TEST_F(RunPageTest, EachStageSwapsTheViewAndNothingOfTheLiveViewStays) {
    struct Case {
        RunStage stage;
        const char* view;
    };
    const Case cases[] = {
        {RunStage::running, "runningFlowView"},
        {RunStage::failed, "failureSummaryView"},
        {RunStage::complete, "completionSummaryView"},
        {RunStage::approval, "approvalTableView"},
        {RunStage::filing, "runningFlowView"},
    };
    for (const Case& c : cases) {
        publish(session(c.stage));
        ASSERT_TRUE(testing::waitUntil([&] { return shows(c.view); })) << c.view;
        for (const char* other : {"runningFlowView", "failureSummaryView", "completionSummaryView", "approvalTableView"})
            if (std::string(other) != c.view) {
                EXPECT_EQ(stageView(other), nullptr) << c.view << " " << other;
            }
    }
}

TEST_F(RunPageTest, TheFailureSummaryOffersTheNextSteps) {
    FlowRunSession run = session(RunStage::failed);
    run.isRetryable = false;
    publish(run);
    ASSERT_TRUE(testing::waitUntil([&] { return shows("failureSummaryView"); }));
    EXPECT_FALSE(shows("failureBanner"));
    EXPECT_EQ(textOf(item("retryCountText")), "Retry #0");
    EXPECT_TRUE(shows("runAgainButton"));

    run.failureMessage = "Gmail refused the search";
    run.retryCount = 2;
    publish(run);
    ASSERT_TRUE(testing::waitUntil([&] { return shows("failureBanner"); }));
    EXPECT_EQ(textOf(item("retryCountText")), "Retry #2");
    screenshot("run-page-failed");

    // "Back to flow" goes to the workflow's page.
    click(item("backToFlowButton"));
    ASSERT_TRUE(testing::waitUntil([&] { return dashboard().selection() == SidebarSelection::flow("alpha"); }));
}

TEST_F(RunPageTest, RunAgainStartsTheRunOnceAndTheLiveViewFollows) {
    keepRunsGoing();
    publish(session(RunStage::failed));
    ASSERT_TRUE(testing::waitUntil([&] { return shows("failureSummaryView"); }));
    click(item("runAgainButton"));
    // The engine is called off the window's thread: wait for the call, then see that it came once.
    ASSERT_TRUE(testing::waitUntil([&] { return shows("runningFlowView") && environment.engine->runCalls() > 0; }));
    EXPECT_EQ(environment.engine->runCalls(), 1);

    // Stop run cancels it: the session goes and so does the run page.
    click(item("stopRunButton"));
    ASSERT_TRUE(testing::waitUntil([&] { return dashboard().runSession("alpha") == nullptr; }));
    ASSERT_TRUE(testing::waitUntil([&] { return pageName() != "runPage"; }));
}

TEST_F(RunPageTest, TheCompletionSummaryShowsTheSavingsAndTheFolder) {
    TempDir scratch;
    const std::filesystem::path folder = scratch / "out";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "report.desktop") << "[Desktop Entry]\nExec=true\n";
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler("file", &recorder, "open");
    struct Case {
        const char* what;
        std::optional<std::string> outputFolder;
        bool offered;
        bool opens;
    };
    const Case cases[] = {
        {"no folder", std::nullopt, false, false},
        {"blank folder", std::string(" \n "), false, false},
        {"padded folder", "  " + folder.string() + " \n", true, true},
        {"missing folder", (folder / "gone").string(), true, false},
        {"a file", (folder / "report.desktop").string(), true, false},
    };
    for (const Case& c : cases) {
        FlowRunSession run = session(RunStage::complete);
        run.resultMinutes = 1;
        run.resultTotalMinutes = 42;
        run.resultCost = "$0.03";
        run.resultOutput = "3 receipts";
        run.outputFolder = c.outputFolder;
        run.privacyNote = std::string("Files stayed on this computer.");
        publish(run);
        ASSERT_TRUE(testing::waitUntil([&] { return shows("completionSummaryView"); })) << c.what;
        ASSERT_TRUE(testing::waitUntil([&] { return shows("openFolderButton") == c.offered; })) << c.what;
        EXPECT_EQ(textOf(item("savedLine")), "Saved 1 minutes.");
        EXPECT_EQ(textOf(item("completeLine")), "COMPLETE \u00B7 2026-03-04 09:15");
        EXPECT_EQ(item("savedMetric")->property("value").toString(), "1 min");
        EXPECT_EQ(item("totalMetric")->property("value").toString(), "42 min");
        EXPECT_TRUE(shows("viewAuditLogButton"));
        EXPECT_TRUE(shows("viewAuditLogSecondaryButton"));
        EXPECT_TRUE(shows("completionNote"));
        if (!c.offered) continue;
        recorder.urls.clear();
        click(item("openFolderButton"));
        if (c.opens) (void)testing::waitUntil([&] { return !recorder.urls.isEmpty(); });
        else QTest::qWait(20);
        EXPECT_EQ(recorder.urls, c.opens ? QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(folder.string()))}
                                         : QList<QUrl>{})
            << c.what;
    }
    QDesktopServices::unsetUrlHandler("file");
    screenshot("run-page-complete");

    click(item("viewAuditLogSecondaryButton"));
    ASSERT_TRUE(testing::waitUntil([&] { return dashboard().selection() == SidebarSelection::audit(); }));
}

}  // namespace
}  // namespace vantrel

#include "RunPageTest.moc"
