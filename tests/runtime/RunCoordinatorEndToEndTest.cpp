// Built-in workflows from the built resources through the coordinator and the real engine, with
// the audit store of a temporary data root.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/audit/AuditLogStore.h"
#include "core/workflow/WorkflowLoader.h"
#include "runtime/RunCoordinator.h"
#include "services/AnthropicClient.h"
#include "support/EngineEndToEnd.h"
#include "support/ReceiptsMail.h"
#include "support/TestUiDispatcher.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
namespace vt = vantrel::testing;
using Json = nlohmann::json;
using Events = std::vector<std::string>;

// Each test drives one real coordinator, with engine, audit store and UI dispatcher, from start to
// the end of a run. Tests fill e2e_ first, start a flow, then follow it through the recorded UI
// events, because the engine's work goes on after start has returned.
class RunCoordinatorEndToEndTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Shutdown comes first, so no run can still be adding events while the dispatcher is asked
        // which thread they came on.
        coordinator_.shutdown();
        EXPECT_TRUE(ui_->allEventsOnUiThread());
    }

    // Reads e2e_ afresh on each call, so a test must change the profile or settings before the
    // call whose context should carry them.
    RunContext context() const {
        RunContext context;
        context.appSettings = e2e_.settings;
        context.clientProfile = e2e_.profile;
        context.trigger = "Manual";
        context.environmentOverrides = e2e_.overrides;
        return context;
    }

    // Waits until the flow's latest session passes the test, and returns it.
    FlowRunSession waitForSession(const std::string& flowID, const std::function<bool(const FlowRunSession&)>& until) {
        for (;;) {
            // Takes a snapshot and searches it from the newest event back. The wait below asks for
            // one event more than the snapshot held, so an event that arrives between the two
            // steps ends the wait instead of being missed.
            const auto all = ui_->events();
            for (auto event = all.rbegin(); event != all.rend(); ++event) {
                if (event->flowID != flowID) continue;
                const auto* updated = std::get_if<SessionUpdatedEvent>(&event->event);
                if (!updated) continue;
                if (until(updated->session)) return updated->session;
                // Stops at the flow's newest session even if an older one would pass: a state the
                // flow has already left must not satisfy the caller.
                break;
            }
            ui_->waitForEvents(all.size() + 1);
        }
    }
    static bool hasEnded(const FlowRunSession& session) {
        return session.stage == RunStage::complete || session.stage == RunStage::failed;
    }

    vt::EngineEndToEnd e2e_;
    std::shared_ptr<AuditLogStore> auditStore_ = std::make_shared<AuditLogStore>();
    std::shared_ptr<vt::TestUiDispatcher> ui_ = std::make_shared<vt::TestUiDispatcher>();
    // Must stay the last member: it is built from e2e_, auditStore_ and ui_, and members are
    // constructed in declaration order and destroyed in reverse. The clock's pointer has an empty
    // deleter because the system clock is not its to delete.
    RunCoordinator coordinator_{e2e_.engine, std::make_shared<AuditLogStoreWriter>(auditStore_),
                                std::make_shared<WorkflowLoaderDocuments>(std::make_shared<const WorkflowLoader>()),
                                ui_, std::shared_ptr<const RuntimeClock>(&RuntimeClock::system(), [](const RuntimeClock*) {}),
                                VantrelResources::bundle()};
};

TEST_F(RunCoordinatorEndToEndTest, ReceiptsArePausedReviewedAndFiledIntoOneSuccessfulAuditRun) {
    const std::string flowID = "receipts-to-folder-v1";
    vt::TempDir receiptsRoot;
    vt::setReceiptsProfile(e2e_, receiptsRoot.path());
    vt::serveMonthOfMail(e2e_);
    // The 2400 and 350 given here go into costUSD again at the end of the test, so both places
    // have to change together.
    e2e_.hostedAnswer({{"proposals",
                        {{{"index", 1}, {"proposed_name", "2024-05-06_Acme_INV-1042.pdf"}},
                         {{"index", 2}, {"proposed_name", "2024-05-06_Orbit_Mobile.pdf"}},
                         {{"index", 3}, {"proposed_name", "2024-05-06_Orbit_Internet.pdf"}},
                         {{"index", 4}, {"proposed_name", "2024-05-06_Luna_7781.pdf"}}}}},
                      2400, 350);

    coordinator_.start(flowID, context(), ui_->recordingHandler(flowID));
    // A failed run ends this wait too, so the assertion below can print its message instead of the
    // test waiting for a gate that will not come.
    const FlowRunSession waiting =
        waitForSession(flowID, [](const FlowRunSession& s) { return s.isAwaitingApprovalGate() || hasEnded(s); });
    ASSERT_TRUE(waiting.isAwaitingApprovalGate()) << waiting.failureMessage.value_or("");

    // The gate takes two advances: this one, without rows, moves the proposals into the session's
    // table, and the next hands the edited rows back for filing.
    coordinator_.advance(flowID, context(), std::nullopt);
    std::vector<ApprovalProposal> rows = coordinator_.session(flowID)->approvalItems;
    ASSERT_EQ(rows.size(), 4u);
    // Row 2 gets a new name and row 3 is deselected, so the four proposals should give three
    // files, one of them under the edited name.
    rows[1].proposedName = "2024-05 Orbit mobile (renamed).pdf";
    rows[2].isSelected = false;
    coordinator_.advance(flowID, context(), rows);
    const FlowRunSession done = waitForSession(flowID, hasEnded);
    ASSERT_EQ(done.stage, RunStage::complete) << done.failureMessage.value_or("");

    // The approved PDFs, under the approved names, and nothing else.
    const fs::path target = receiptsRoot.path() / "2024_05_Receipts";
    // Directory iteration has no fixed order. The map sorts by name and holds the contents too, so
    // one comparison catches a missing, extra, misnamed or wrongly filled file.
    std::map<std::string, std::string> filed;
    for (const fs::directory_entry& entry : fs::directory_iterator(target)) {
        filed.emplace(entry.path().filename().string(), vt::readFile(entry.path()));
    }
    EXPECT_EQ(filed, (std::map<std::string, std::string>{
                         {"2024-05-06_Acme_INV-1042.pdf", vt::pdfBytes("acme 1042")},
                         {"2024-05 Orbit mobile (renamed).pdf", vt::pdfBytes("orbit mobile")},
                         {"2024-05-06_Luna_7781.pdf", vt::pdfBytes("luna 7781")},
                     }));

    // One successful run with every step, the gate included, and the model's cost.
    const std::vector<AuditRun> runs = auditStore_->load().runs;
    ASSERT_EQ(runs.size(), 1u);
    const AuditRun& run = runs[0];
    EXPECT_EQ(run.status, "Success");
    EXPECT_EQ(run.trigger, "Manual");
    EXPECT_EQ(run.minutesSaved, 45);
    EXPECT_EQ(run.outputFolder, target.string());
    // The model's name is taken from the request that was really sent, so the expected cost
    // follows whichever model the run used.
    const Json call = Json::parse(e2e_.requestsTo(e2e_.llm, "/v1/messages").at(0).body);
    EXPECT_DOUBLE_EQ(run.llmCostUSD, AnthropicClient::costUSD(call["model"].get<std::string>(), 2400, 350));
    std::vector<std::string> timed;
    for (const AuditStepTiming& timing : run.stepTimings) timed.push_back(timing.stepID);
    std::vector<std::string> recorded;
    for (const AuditStepRecord& record : run.stepRecords) recorded.push_back(record.stepID);
    const std::vector<std::string> steps = {"setup",         "search_messages",      "list_attachments",
                                            "propose_names", "approve_names",        "download_attachments",
                                            "file_receipts"};
    // The list supplies the expected count, 7. The records must then name the same steps as the
    // timings, in the same order.
    EXPECT_EQ(timed.size(), steps.size());
    EXPECT_EQ(recorded, timed);
    EXPECT_NE(std::find(timed.begin(), timed.end(), "approve_names"), timed.end());

    // The events in their order: the start, the reports of the steps before the gate (as many
    // updates as the UI drew) and the waiting gate, the table, the filing, the record and the
    // complete run.
    const std::size_t updatesBeforeTheTable = ui_->eventsOf(flowID).size() - 4;
    EXPECT_GE(updatesBeforeTheTable, 3u);
    EXPECT_LE(updatesBeforeTheTable, 10u) << "at most one update per report";
    EXPECT_EQ(ui_->eventsWithProgressCoalesced(flowID),
              (Events{"sessionUpdated(running)", "sessionUpdated(running)", "sessionUpdated(approval)",
                      "sessionUpdated(filing)", "auditRunRecorded(Success)", "sessionUpdated(complete)"}));

    const fs::path staging = e2e_.root.path() / "staging/generic" / flowID;
    // The flow's own folder may remain, as long as nothing of the run is left in it.
    EXPECT_TRUE(!fs::exists(staging) || fs::is_empty(staging)) << "the run's staging folder is gone";
}

TEST_F(RunCoordinatorEndToEndTest, HelloWorldWorkflowsRunThroughThePlainPath) {
    for (const std::string flowID : {"python-hello-world-v1", "node-hello-world-v1"}) {
        SCOPED_TRACE(flowID);
        coordinator_.start(flowID, context(), ui_->recordingHandler(flowID));
        // Waits by flow ID, so the first workflow's finished session cannot pass for the second's.
        const FlowRunSession done = waitForSession(flowID, hasEnded);
        ASSERT_EQ(done.stage, RunStage::complete) << done.failureMessage.value_or("");
        EXPECT_EQ(ui_->eventsWithProgressCoalesced(flowID),
                  (Events{"sessionUpdated(running)", "sessionUpdated(running)", "auditRunRecorded(Success)",
                          "sessionUpdated(complete)"}));
        // The start, a running and a finished report for each of the two steps, the record and the
        // complete run make 1 + 4 + 2 = 7.
        EXPECT_LE(ui_->eventsOf(flowID).size(), 7u) << "at most one update per report";
    }
    // The fixture's one audit store collects the runs of both loop rounds, hence two.
    const std::vector<AuditRun> runs = auditStore_->load().runs;
    ASSERT_EQ(runs.size(), 2u);
    for (const AuditRun& run : runs) {
        EXPECT_EQ(run.status, "Success");
        EXPECT_EQ(run.minutesSaved, 1);
        EXPECT_EQ(run.stepTimings.size(), 2u);
    }
}

}  // namespace
}  // namespace vantrel
