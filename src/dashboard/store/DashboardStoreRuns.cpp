// Starting runs, applying their events, and the proposals table of a paused run.

#include <future>
#include <utility>

#include <QPointer>

#include "dashboard/inputs/RunInputs.h"
#include "dashboard/inputs/RuntimeInputSelection.h"
#include "dashboard/scheduling/WorkflowScheduler.h"
#include "dashboard/store/DashboardStore.h"
#include "runtime/RunCoordinator.h"

namespace vantrel {

namespace {

// Compared literally in startRun: a trigger spelled "schedule" would count as a start by the user
// and clear the last error message.
constexpr std::string_view kScheduleTrigger = "Schedule";
// Used for the steps a user takes in a paused run, whatever trigger started that run.
constexpr std::string_view kManualTrigger = "Manual";
constexpr std::string_view kNotRunnableMessage =
    "This installed workflow only supports install/manage — it isn't wired into the generic runner yet.";

std::optional<std::filesystem::path> localFile(const QUrl& url) {
    if (url.isEmpty()) return std::nullopt;
    // Anything but a local file cannot be found on disk, and is refused as such when the
    // workflow takes a file.
    return std::filesystem::path(url.isLocalFile() ? url.toLocalFile().toStdString() : url.toString().toStdString());
}

}  // namespace

// Must run before a session is shown or library preferences are saved, because the models and the
// saver created here are used elsewhere without a null check.
void DashboardStore::setUpActions() {
    ApprovalItemListModel::Editing editing;
    // The table's edits go through the same text-based methods that QML calls, so both routes
    // change the stored session and publish it in one way.
    editing.rename = [this](const std::string& flowID, const UUID& proposalID, const std::string& name) {
        updateApprovalProposal(QString::fromStdString(flowID), QString::fromStdString(proposalID.text()),
                               QString::fromStdString(name));
    };
    editing.select = [this](const std::string& flowID, const UUID& proposalID, bool isSelected) {
        updateApprovalSelection(QString::fromStdString(flowID), QString::fromStdString(proposalID.text()), isSelected);
    };
    approvalItems_ = new ApprovalItemListModel(std::move(editing), this);
    liveSteps_ = new LiveStepListModel(this);
    // Connected after both models exist, since refreshApprovalItems uses them at once.
    connect(this, &DashboardStore::selectedRunSessionChanged, this, &DashboardStore::refreshApprovalItems);

    librarySaver_ = std::make_unique<LibraryPreferencesSaver>(*services_.flowLibraryPreferencesStore);
    connect(librarySaver_.get(), &LibraryPreferencesSaver::saveFailed, this,
            [this](const QString& message) { setLastErrorMessage(message.toStdString()); });
}

// Returned as a shared pointer so that a queued job holds the coordinator itself and need not
// reach through the store from a worker thread.
std::shared_ptr<RunCoordinator> DashboardStore::runCoordinator() const { return services_.runCoordinator; }

// Queues work for one workflow behind its earlier calls. With start A, cancel A and start B
// queued, cancel A waits for start A, while B waits for neither. The map is used without a lock,
// so call this from the store's thread.
void DashboardStore::runCoordinatorCall(const std::string& flowID, std::function<void()> work,
                                        std::function<void(std::exception_ptr)> done) {
    // Workers pick jobs up in order, but run them side by side: chain the calls of one workflow.
    // A job dropped unrun at teardown breaks its promise, which releases the next one all the same.
    std::shared_future<void> previous = coordinatorCalls_[flowID];
    // Shared because a promise can only be moved; holding it through a shared_ptr keeps the job
    // copyable.
    auto finished = std::make_shared<std::promise<void>>();
    // The next call for this workflow finds this future and waits on it. An entry whose job has
    // ended stays in the map and makes that wait return immediately.
    coordinatorCalls_[flowID] = finished->get_future().share();
    runAsync(
        [previous = std::move(previous), finished = std::move(finished), work = std::move(work)] {
            // The first call for a workflow finds a default-made future, on which waiting is
            // undefined, hence valid(). wait() is used and not get(), because get() would rethrow
            // the broken promise of a dropped job.
            if (previous.valid()) previous.wait();
            // Fulfils the promise when the scope is left, even if work() throws. Otherwise the
            // error would hold back the workflow's next call until the job itself is destroyed.
            struct Finish {
                std::promise<void>& promise;
                ~Finish() { promise.set_value(); }
            } finish{*finished};
            work();
        },
        [done = std::move(done)](StoreOutcome<std::monostate> outcome) {
            if (done) done(outcome.error);
        });
}

// Null for an unknown workflow. The pointer refers to the list's own entry, so copy the summary
// before doing something that may rebuild the list.
const FlowSummary* DashboardStore::flowSummary(const std::string& flowID) const { return flows_->find(flowID); }

// Covers the gap between handing a start to a worker and its first event, when there is no new
// session yet. Without the first test, a double click could start the workflow twice.
bool DashboardStore::isRunLive(const std::string& flowID) const {
    if (startsHandedOver_.count(flowID) != 0) return true;
    const FlowRunSession* session = runSession(flowID);
    return session != nullptr && isLiveRunStage(session->stage);
}

// ---- Starting.

bool DashboardStore::refuseStart(const std::string& flowID, bool revealRun) {
    // Returns true when the start must not go ahead. The lookup comes first because the later
    // checks read the summary.
    const FlowSummary* flow = flowSummary(flowID);
    if (flow == nullptr) {
        setLastErrorMessage("Workflow not found: " + flowID);
        return true;
    }
    if (!flow->isRunnable) {
        setLastErrorMessage(std::string(kNotRunnableMessage));
        return true;
    }
    // Two settings on one variable would let one path silently replace the other in the run.
    if (auto clash = environmentKeyClash(flow->name, flow->folderSettings)) {
        setLastErrorMessage(std::move(*clash));
        return true;
    }
    // A live run is no error: no message is set, and a start that wants to be seen leads to the
    // run already going.
    if (isRunLive(flowID)) {
        if (revealRun) setSelection(SidebarSelection::run(flowID));
        return true;
    }
    return false;
}

void DashboardStore::startRun(const QString& flowIDText, const QString& triggerText, bool revealRun,
                              const QUrl& inputFile) {
    const std::string flowID = flowIDText.toStdString();
    const std::string trigger = triggerText.toStdString();
    // A scheduled start must not dismiss a message the user has not seen yet (a failed save, say).
    if (trigger != kScheduleTrigger) setLastErrorMessage(std::nullopt);
    if (refuseStart(flowID, revealRun)) return;

    // Kept per workflow because the events arrive long after this call; handleRunEvent reads it to
    // decide whether to change the page.
    runRevealPreferences_[flowID] = revealRun;
    // Copied: a picker's event loop may rebuild the summaries.
    const FlowSummary flow = *flowSummary(flowID);
    // revealRun is also passed as canPrompt, so a start that stays in the background does not ask
    // for a file picker.
    std::optional<RuntimeInputSelection> inputs = runtimeInputSelection(flow, localFile(inputFile), revealRun);
    if (!inputs) return;
    // While a picker was open, events went on: the workflow may be gone or running by now.
    if (refuseStart(flowID, revealRun)) return;

    // Taken now, on the store's side, so settings edited while the job waits in the queue do not
    // alter this start.
    RunContext context = currentRunContext(flowID, trigger, inputs->environmentOverrides, inputs->folderAccessScopes);
    if (revealRun) setSelection(SidebarSelection::run(flowID));

    // The number tells one start from the next. If start 7 has reported and start 8 is handed over
    // before 7's completion callback runs, the callback finds 8 in the map and leaves it alone.
    const std::uint64_t handOver = ++lastStartHandOver_;
    startsHandedOver_[flowID] = handOver;
    // The handler can outlive the store. QPointer turns null when the store is destroyed, and a
    // late event is then dropped.
    RunEventHandler handler = [store = QPointer<DashboardStore>(this), flowID](const RunEvent& event) {
        if (store) store->handleRunEvent(event, flowID);
    };
    runCoordinatorCall(
        flowID,
        [coordinator = runCoordinator(), flowID, context = std::move(context), handler = std::move(handler)] {
            coordinator->start(flowID, context, handler);
        },
        [this, flowID, handOver](std::exception_ptr) {
            // The start never throws; a refused one arrives as events. Either way it has reported.
            const auto found = startsHandedOver_.find(flowID);
            if (found != startsHandedOver_.end() && found->second == handOver) startsHandedOver_.erase(found);
        });
}

std::optional<RuntimeInputSelection> DashboardStore::runtimeInputSelection(
    const FlowSummary& flow, const std::optional<std::filesystem::path>& inputFile, bool canPrompt) {
    RuntimeInputOutcome outcome = gatherRuntimeInputs(flow, inputFile, canPrompt, services_.runInputFilePicker.get());
    // A refusal carries its reason, which becomes the error message. An outcome with neither
    // refusal nor selection ends the start silently.
    if (outcome.refusal) setLastErrorMessage(std::move(*outcome.refusal));
    return std::move(outcome.selection);
}

RunContext DashboardStore::currentRunContext(
    const std::string& flowID, const std::string& trigger, const std::map<std::string, std::string>& environmentOverrides,
    const std::vector<std::shared_ptr<const WorkflowFolderAccessScope>>& additionalAccessScopes) const {
    RunContext context;
    context.appSettings = appSettings_;
    context.clientProfile = clientProfile_;
    context.totalMinutesSaved = totalMinutesSaved();
    context.trigger = trigger;
    // The workflow may be gone by the time a paused run continues; the context then simply lacks
    // the folder overrides.
    if (const FlowSummary* flow = flowSummary(flowID)) {
        context.environmentOverrides = folderEnvironmentOverrides(flow->folderSettings);
    }
    // Values chosen for this run win over the folder settings: with DIR=/a from the folder and
    // DIR=/b from the inputs, the run gets /b. A plain insert would keep /a.
    for (const auto& [key, value] : environmentOverrides) context.environmentOverrides.insert_or_assign(key, value);
    context.folderAccessScopes = workflowFolderAccessScopes(flowID, flowLibraryPreferences_);
    context.folderAccessScopes.insert(context.folderAccessScopes.end(), additionalAccessScopes.begin(),
                                      additionalAccessScopes.end());
    return context;
}

// ---- Events.

void DashboardStore::handleRunEvent(const RunEvent& event, const std::string& flowID) {
    // The coordinator has reported: from here on the session tells whether the run is live.
    startsHandedOver_.erase(flowID);
    const auto preference = runRevealPreferences_.find(flowID);
    // Without a stored preference the run is revealed.
    const bool reveal = preference == runRevealPreferences_.end() || preference->second;

    if (const auto* updated = std::get_if<SessionUpdatedEvent>(&event)) {
        FlowRunSession session = updated->session;
        // The session is filed under the ID the handler was created for, so later lookups by that
        // ID find it whatever the event carried.
        session.flowID = flowID;
        setRunSession(std::move(session));
        if (reveal) setSelection(SidebarSelection::run(flowID));
    } else if (const auto* failed = std::get_if<RunFailedEvent>(&event)) {
        // Set even when the run is not revealed, so a failure in the background still reaches the
        // user.
        setLastErrorMessage(failed->session.failureMessage);
        FlowRunSession session = failed->session;
        session.flowID = flowID;
        setRunSession(std::move(session));
        if (reveal) setSelection(SidebarSelection::run(flowID));
    } else if (const auto* recorded = std::get_if<AuditRunRecordedEvent>(&event)) {
        runHistory_.record(recorded->run);
        publishRecordedRun(flowID);
    } else if (std::holds_alternative<RunCancelledEvent>(event)) {
        removeRunSession(flowID);
        // The run page has no session left to show, so the selection moves to the workflow's own
        // page.
        if (reveal) setSelection(SidebarSelection::flow(flowID));
        runRevealPreferences_.erase(flowID);
    }
}

// ---- A paused run.

void DashboardStore::advanceRun(const QString& flowIDText) {
    const std::string flowID = flowIDText.toStdString();
    const FlowRunSession* session = runSession(flowID);
    if (session == nullptr) return;
    // A finished run has nothing to advance; the same action then just leaves the run page.
    if (session->stage == RunStage::complete) {
        setSelection(SidebarSelection::flow(flowID));
        return;
    }
    // Every row goes, ticked or not, with its name as edited: the coordinator files the ticked ones.
    std::optional<std::vector<ApprovalProposal>> items;
    // Stays nullopt outside the approval stage, which differs from an empty list: that would mean
    // an approval with no rows.
    if (session->stage == RunStage::approval) items = session->approvalItems;
    runCoordinatorCall(flowID, [coordinator = runCoordinator(), flowID,
                                context = currentRunContext(flowID, std::string(kManualTrigger)),
                                items = std::move(items)] { coordinator->advance(flowID, context, items); });
}

void DashboardStore::rejectAllApprovalItems(const QString& flowIDText) {
    const std::string flowID = flowIDText.toStdString();
    const FlowRunSession* session = runSession(flowID);
    // Checked here because rejecting makes sense only while proposals await a decision; a late
    // click is ignored.
    if (session == nullptr || session->stage != RunStage::approval) return;
    runCoordinatorCall(flowID, [coordinator = runCoordinator(), flowID,
                                context = currentRunContext(flowID, std::string(kManualTrigger))] {
        coordinator->rejectAllApprovalItems(flowID, context);
    });
}

void DashboardStore::cancelRun(const QString& flowIDText) {
    const std::string flowID = flowIDText.toStdString();
    // Needs no session, so a start that has not reported yet can be cancelled too; the queue
    // places the cancel behind it. The session goes when the cancelled event arrives.
    runCoordinatorCall(flowID, [coordinator = runCoordinator(), flowID] { coordinator->cancel(flowID); });
}

// ---- Proposal edits: the store's copy only.

void DashboardStore::updateApprovalProposal(const QString& flowID, const QString& proposalID,
                                            const QString& proposedName) {
    const FlowRunSession* stored = runSession(flowID.toStdString());
    const std::optional<UUID> id = UUID::parse(proposalID.toStdString());
    // A run that has ended or an ID that does not parse makes the edit a no-op.
    if (stored == nullptr || !id) return;
    FlowRunSession session = *stored;
    for (auto& item : session.approvalItems) {
        if (item.id != *id) continue;
        // Exactly as typed: the table flags a name that filing would refuse.
        item.proposedName = proposedName.toStdString();
        // The return must follow directly: the session has been moved from, and `item` referred
        // into it. An ID matching no row leaves the loop without publishing.
        setRunSession(std::move(session));
        return;
    }
}

void DashboardStore::updateApprovalSelection(const QString& flowID, const QString& proposalID, bool isSelected) {
    const FlowRunSession* stored = runSession(flowID.toStdString());
    const std::optional<UUID> id = UUID::parse(proposalID.toStdString());
    if (stored == nullptr || !id) return;
    // Edits a copy, since the stored session is const here and a change has to go through
    // setRunSession.
    FlowRunSession session = *stored;
    for (auto& item : session.approvalItems) {
        if (item.id != *id) continue;
        item.isSelected = isSelected;
        setRunSession(std::move(session));
        return;
    }
}

void DashboardStore::updateAllApprovalSelections(const QString& flowID, bool isSelected) {
    const FlowRunSession* stored = runSession(flowID.toStdString());
    if (stored == nullptr) return;
    FlowRunSession session = *stored;
    // Changes the rows in one copy and publishes once, instead of once per row.
    for (auto& item : session.approvalItems) item.isSelected = isSelected;
    setRunSession(std::move(session));
}

void DashboardStore::refreshApprovalItems() {
    const std::optional<FlowRunSession> session = selectedRunSession();
    if (session) {
        approvalItems_->show(session->flowID, session->approvalItems);
        liveSteps_->show(session->liveSteps);
    } else {
        // Clears both models, so the rows of the previously selected run do not linger when there
        // is no session.
        approvalItems_->show(std::string(), {});
        liveSteps_->show({});
    }
}

}  // namespace vantrel
