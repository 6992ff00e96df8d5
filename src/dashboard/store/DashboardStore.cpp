/*
 * Holds the state the dashboard publishes and connects it to the scheduler, the audit page and a
 * pool of workers. Changes pass through setters that store a new value first and signal
 * afterwards, and that stay silent when nothing changed. Overlapping actions are told apart by
 * numbered tickets, so a late answer can be recognised as outdated. The scheduler starts last in
 * construction, and shutdown() ends runs, scheduler and workers while the services they use still
 * exist.
 */
#include "dashboard/store/DashboardStore.h"

#include <QVariant>

#include "core/base/Text.h"
#include "dashboard/scheduling/WorkflowScheduler.h"
#include "dashboard/store/QtUiDispatcher.h"
#include "runtime/RunCoordinator.h"

namespace vantrel {

namespace {

// Enough threads that a ten-minute sign-in or a model pull never holds up a connection check.
constexpr int kStorePoolThreads = 16;

}  // namespace

// An exception_ptr gives no direct access to its exception, so it is rethrown and caught by type.
// The null check must come first, because rethrowing a null pointer is undefined behaviour.
std::string describeError(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        // The text is copied into the returned string before the exception can be destroyed.
        return caught.what();
    } catch (...) {
        // Something thrown that does not derive from std::exception carries no message to read, so
        // a general sentence stands in.
        return "The operation couldn't be completed.";
    }
}

// The constructor publishes this profile before bootstrap() runs, so readers find a filled
// document from the start.
ClientProfileDocument builtInDefaultClientProfile() {
    ClientProfileDocument document;
    ClientProfile& profile = document.clientProfile;
    profile.clientName = "Example Company";
    profile.approvers.owner = std::string(kPlaceholderOwnerEmail);
    profile.gmail.account = std::string(kPlaceholderOwnerEmail);
    profile.gmail.authMethod = "gmail-api-oauth";
    profile.gmail.searchQuery = "(invoice OR receipt) has:attachment";
    profile.paths.receiptsRoot = std::string(kDefaultReceiptsRoot);
    profile.paths.folderNameTemplate = "{{YYYY}}_{{MM}}_Receipts";
    profile.llmRouting.defaultProvider = "claude-sonnet";
    profile.llmRouting.namingProposal = "claude-sonnet";
    profile.monthlyLLMBudgetUSD = 5;
    return document;
}

LocalLLMState initialLocalLLMState() {
    LocalLLMState state;
    state.defaultModel = "qwen2.5:7b";
    state.lastActionLog = "Local LLM hasn't been set up yet.";
    return state;
}

// The switch has no default case, so a compiler that checks switches can point out an enumerator
// without a name. The return after it covers values outside the enumeration.
QString SidebarSelection::name() const {
    switch (kind_) {
    case Kind::none: return {};
    case Kind::home: return QStringLiteral("home");
    case Kind::flows: return QStringLiteral("flows");
    case Kind::audit: return QStringLiteral("audit");
    case Kind::settings: return QStringLiteral("settings");
    case Kind::flow: return QStringLiteral("flow");
    case Kind::run: return QStringLiteral("run");
    }
    return {};
}

// Empty text clears the optional instead of storing "", so a cleared field and one never set are
// the same state.
void ClientProfileRecord::setTargetYearMonth(const QString& text) {
    if (text.isEmpty()) {
        profile().gmail.targetYearMonth.reset();
    } else {
        profile().gmail.targetYearMonth = text.toStdString();
    }
}

DashboardStore::DashboardStore(DashboardServices services, QObject* parent)
    : QObject(parent),
      appSettings_(AppSettings::defaults()),
      clientProfile_(builtInDefaultClientProfile()),
      flows_(new FlowListModel(this)),
      flowFolderSections_(new FlowFolderSectionListModel(this)),
      auditEntries_(new AuditEntryListModel(this)),
      runSessions_(new RunSessionListModel(this)),
      scriptDependencyState_(ScriptDependencyState::defaultState()),
      localLLMState_(initialLocalLLMState()),
      services_(std::move(services)),
      flowLibraryPreferences_(FlowLibraryPreferencesDocument::defaults()) {
    pool_.setMaxThreadCount(kStorePoolThreads);

    WorkflowScheduler::Hooks hooks;
    // The return type is spelled out because a lambda would otherwise return the vector by value,
    // and the hook's reference would then point to a destroyed temporary.
    hooks.flows = [this]() -> const std::vector<FlowSummary>& { return flows(); };
    hooks.runStage = [this](const std::string& flowID) -> std::optional<RunStage> {
        // A start handed to the coordinator counts as running until it reports.
        if (startsHandedOver_.count(flowID) != 0) return RunStage::running;
        // Without the check above, a pass in that gap would see no session or the finished stage
        // of the previous run, and could start the workflow a second time.
        const FlowRunSession* session = runSession(flowID);
        return session ? std::optional<RunStage>(session->stage) : std::nullopt;
    };
    hooks.startScheduledRun = [this](const std::string& flowID) { startScheduledRun(flowID); };
    // The scheduler keeps references to the clock and the wake manager, so both must be set in the
    // services and must live longer than it does. Its hooks capture this store, which is also its
    // parent.
    scheduler_ = new WorkflowScheduler(std::move(hooks), *services_.clock, *services_.scheduledWakeManager,
                                       services_.systemWakeSource.get(), WorkflowScheduler::kDefaultInterval, this);

    // The audit page reads the database itself; a recorded run or a reset changes the entries,
    // and a page that has been shown reads its rows again.
    auditLogPage_ = new AuditLogPageModel(services_.auditStore, pool_, this);
    connect(this, &DashboardStore::auditEntriesChanged, auditLogPage_, [this] {
        if (auditLogPage_->started()) auditLogPage_->refresh();
    });
    // Both kinds of audit page failure end up in the one shared error message, where a later error
    // replaces an earlier one.
    connect(auditLogPage_, &AuditLogPageModel::failed, this,
            [this](const QString& message) { setLastErrorMessage(message.toStdString()); });
    connect(auditLogPage_, &AuditLogPageModel::runDetailFailed, this,
            [this](const QString&, const QString& message) { setLastErrorMessage(message.toStdString()); });

    setUpActions();
    setUpSaves();
    bootstrap();
    // start() only arms a timer, so the first pass runs from the event loop, after bootstrap() has
    // returned.
    scheduler_->start();
}

// Covers an owner that did not call shutdown() itself; after an earlier call this does nothing.
DashboardStore::~DashboardStore() { shutdown(); }

void DashboardStore::shutdown() {
    if (shutDown_) return;
    // Set before the work begins, so a call that arrives while things are being stopped returns at
    // once as well.
    shutDown_ = true;
    // 1. Runs: the dispatcher closes, so a run thread waiting for its event to be handled is
    //    released and nothing more is delivered; every run stops and its thread is joined.
    if (services_.runCoordinator) services_.runCoordinator->shutdown();
    if (services_.uiDispatcher) services_.uiDispatcher->close();
    // 2. The store's own work: nothing new starts from a wake or a scheduler pass, cancellable
    //    tasks stop, and every worker ends before the state it was started for goes.
    delete scheduler_;
    // Deleting a child takes it off its QObject parent's list, so the base destructor will not
    // delete it again. Left to that destructor, the scheduler would outlive the services it refers
    // to, because members are destroyed before the base class.
    scheduler_ = nullptr;
    // A stop request only sets a flag that tasks have to look at; the wait below is what makes
    // sure they have ended.
    workerStop_.request_stop();
    if (googleAuthorization_) googleAuthorization_->stop.request_stop();
    // Drops tasks that are queued but not yet running. Without this, the wait would also sit
    // through work that had not begun.
    pool_.clear();
    pool_.waitForDone();
    // 3. The services go with the members.
}

// Returns false when the time runs out with workers still busy; -1 waits without a limit.
bool DashboardStore::waitForWorkers(int msecs) { return pool_.waitForDone(msecs); }

// ---- Action slots.

DashboardStore::ActionTicket DashboardStore::beginAction(const std::string& slot) {
    // A new slot begins at 0, so its first ticket is 1. A second call for the same slot gives 2
    // and thereby outdates ticket 1, while other slots keep their own count.
    return ActionTicket{slot, ++actionGenerations_[slot]};
}

// A finished action asks this before using its result: with tickets 1 and 2 handed out, only 2 is
// current. The lookup uses find, so asking about an unknown slot does not create it.
bool DashboardStore::isCurrent(const ActionTicket& ticket) const {
    const auto found = actionGenerations_.find(ticket.slot);
    return found != actionGenerations_.end() && found->second == ticket.generation;
}

// ---- Published state.

void DashboardStore::setSelection(SidebarSelection selection) {
    if (selection_ == selection) return;
    selection_ = std::move(selection);
    // The selected flow and run session are derived from the selection, so their signals go out
    // with it. The new value is already stored, so slots that read back see the new state.
    emit selectionChanged();
    emit selectedFlowChanged();
    emit selectedRunSessionChanged();
}

void DashboardStore::setAppSettings(AppSettings settings) {
    // An equal value stops here, so a binding that writes back what it has just read does not set
    // off another round of signals. The setters below rely on the same check.
    if (appSettings_ == settings) return;
    appSettings_ = std::move(settings);
    emit appSettingsChanged();
}

void DashboardStore::setOllamaConnectionStatus(OllamaConnectionStatus status) {
    if (ollamaConnectionStatus_ == status) return;
    ollamaConnectionStatus_ = std::move(status);
    emit ollamaConnectionStatusChanged();
}

void DashboardStore::setOllamaInstalledModels(std::vector<std::string> models) {
    if (ollamaInstalledModels_ == models) return;
    ollamaInstalledModels_ = std::move(models);
    emit ollamaInstalledModelsChanged();
}

void DashboardStore::setAnthropicConnectionStatus(OllamaConnectionStatus status) {
    if (anthropicConnectionStatus_ == status) return;
    anthropicConnectionStatus_ = std::move(status);
    emit anthropicConnectionStatusChanged();
}

// The edit works on a copy, so if it throws, the published profile is unchanged. The result tells
// the caller whether anything differs; an edit that sets the same values returns false and signals
// nothing.
bool DashboardStore::editClientProfile(const std::function<void(ClientProfile&)>& edit) {
    ClientProfile edited = clientProfile_.clientProfile;
    edit(edited);
    if (edited == clientProfile_.clientProfile) return false;
    setClientProfile(ClientProfileDocument{std::move(edited)});
    return true;
}

void DashboardStore::setClientProfile(ClientProfileDocument profile) {
    if (clientProfile_ == profile) return;
    clientProfile_ = std::move(profile);
    emit clientProfileChanged();
}

void DashboardStore::setScriptDependencyState(ScriptDependencyState state) {
    if (scriptDependencyState_ == state) return;
    scriptDependencyState_ = std::move(state);
    emit scriptDependencyStateChanged();
}

void DashboardStore::setLocalLLMState(LocalLLMState state) {
    if (localLLMState_ == state) return;
    localLLMState_ = std::move(state);
    emit localLLMStateChanged();
}

// An empty optional clears the message. Reporting the same text twice in a row signals once,
// unless it was cleared in between.
void DashboardStore::setLastErrorMessage(std::optional<std::string> message) {
    if (lastErrorMessage_ == message) return;
    lastErrorMessage_ = std::move(message);
    emit lastErrorMessageChanged();
}

void DashboardStore::setAuthorizingGoogle(bool on) {
    if (isAuthorizingGoogle_ == on) return;
    isAuthorizingGoogle_ = on;
    emit isAuthorizingGoogleChanged();
}

void DashboardStore::setResettingLocalData(bool on) {
    if (isResettingLocalData_ == on) return;
    isResettingLocalData_ = on;
    emit isResettingLocalDataChanged();
}

void DashboardStore::setSecretStoreReachable(bool reachable) {
    if (isSecretStoreReachable_ == reachable) return;
    isSecretStoreReachable_ = reachable;
    emit isSecretStoreReachableChanged();
}

void DashboardStore::setRunSession(FlowRunSession session) {
    // The model decides whether anything changed; when it says no, neither signal goes out.
    if (!runSessions_->upsertRow(std::move(session))) return;
    emit runSessionsChanged();
    // Sent whichever workflow the session belongs to, so listeners have to read the selected
    // session again rather than assume it changed.
    emit selectedRunSessionChanged();
}

void DashboardStore::removeRunSession(const std::string& flowID) {
    if (!runSessions_->removeKey(flowID)) return;
    emit runSessionsChanged();
    emit selectedRunSessionChanged();
}

// Returns a copy, so the caller can keep it while the model's rows change.
std::optional<FlowRunSession> DashboardStore::selectedRunSession() const {
    if (selection_.kind() != SidebarSelection::Kind::run) return std::nullopt;
    const FlowRunSession* session = runSession(selection_.flowID());
    return session ? std::optional<FlowRunSession>(*session) : std::nullopt;
}

std::optional<FlowSummary> DashboardStore::selectedFlow() const {
    if (selection_.kind() != SidebarSelection::Kind::flow) return std::nullopt;
    for (const auto& flow : flows()) {
        // A selected workflow that is no longer in the list matches nothing, and the caller gets
        // an empty result.
        if (flow.id == selection_.flowID()) return flow;
    }
    return std::nullopt;
}

// Either a connected account or an access token is enough; a token of blanks does not count.
bool DashboardStore::isGoogleAuthorizationConfigured(const AppSettings& settings) {
    return settings.googleAccount.isConnected() || !Text::isBlank(settings.gmailAccessToken);
}

void DashboardStore::startScheduledRun(const std::string& flowID) {
    startRun(QString::fromStdString(flowID), QStringLiteral("Schedule"), false);
}

// ---- QML views.

QStringList DashboardStore::ollamaInstalledModelsList() const {
    QStringList models;
    for (const auto& model : ollamaInstalledModels_) models.append(QString::fromStdString(model));
    return models;
}

void DashboardStore::setOllamaInstalledModelsList(const QStringList& models) {
    std::vector<std::string> names;
    for (const auto& model : models) names.push_back(model.toStdString());
    // Goes through the ordinary setter, so an identical list in the same order signals nothing.
    setOllamaInstalledModels(std::move(names));
}

QString DashboardStore::lastErrorMessageText() const {
    // QML sees "no message" as an empty string, and the setter below turns an empty string back
    // into no message.
    return lastErrorMessage_ ? QString::fromStdString(*lastErrorMessage_) : QString();
}

void DashboardStore::setLastErrorMessageText(const QString& message) {
    setLastErrorMessage(message.isEmpty() ? std::nullopt : std::optional<std::string>(message.toStdString()));
}

QVariantMap DashboardStore::selectedFlowMap() const {
    // The kind is checked first because flow and run selections both carry a workflow id, so the
    // id alone would not tell them apart.
    if (selection_.kind() != SidebarSelection::Kind::flow) return {};
    return flows_->rowMap(flows_->indexOfKey(selection_.flowID()));
}

QVariantMap DashboardStore::selectedRunSessionMap() const {
    if (selection_.kind() != SidebarSelection::Kind::run) return {};
    return runSessions_->rowMap(runSessions_->indexOfKey(selection_.flowID()));
}

QVariantList DashboardStore::workflowLoadFailuresList() const {
    QVariantList list;
    for (const auto& failure : workflowLoadFailures_) {
        // The keys "flowID" and "message" are plain strings that no compiler checks, so renaming
        // one means changing its readers too.
        list.append(QVariantMap{{"flowID", QString::fromStdString(failure.flowID)},
                                {"message", QString::fromStdString(failure.message)}});
    }
    return list;
}

}  // namespace vantrel
