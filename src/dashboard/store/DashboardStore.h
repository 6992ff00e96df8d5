#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <QMetaObject>
#include <QObject>
#include <QUrl>
#include <QStringList>
#include <QThreadPool>
#include <QVariantList>
#include <QVariantMap>

#include "core/audit/AuditRecords.h"
#include "core/profile/ClientProfile.h"
#include "dashboard/models/ApprovalItemListModel.h"
#include "dashboard/models/AuditLogPageModel.h"
#include "dashboard/models/LiveStepListModel.h"
#include "dashboard/presentation/RunHistory.h"
#include "dashboard/store/AppSettingsSaver.h"
#include "dashboard/store/DashboardStoreModels.h"
#include "dashboard/store/DashboardStoreRecords.h"
#include "dashboard/store/DashboardStoreServices.h"
#include "dashboard/store/LibraryPreferencesSaver.h"
#include "dashboard/store/SerialDocumentWriter.h"
#include "environment/AppSettings.h"
#include "environment/FlowLibraryPreferences.h"
#include "environment/LocalLLMInstaller.h"
#include "environment/ScriptDependencyInstaller.h"
#include "runtime/RunContext.h"
#include "runtime/RunEvent.h"

namespace vantrel {

class RunCoordinator;
struct RuntimeInputSelection;
class WorkflowScheduler;

// What a store worker produced: its value, or the exception it threw.
template <class T>
struct StoreOutcome {
    std::optional<T> value;
    std::exception_ptr error;

    bool failed() const { return error != nullptr; }
    // The value, or rethrows the worker's exception.
    T& get() {
        if (error) std::rethrow_exception(error);
        return *value;
    }
};

// The text the error line shows for a worker's exception.
std::string describeError(const std::exception_ptr& error);

// The application's one observable state object. Lives on the GUI thread, which it never blocks:
// disk, network and process work runs on its own pool and comes back as queued calls. Screens read
// its properties and list models and call its actions.
class DashboardStore final : public QObject {
    Q_OBJECT
    Q_PROPERTY(vantrel::SidebarSelection selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(vantrel::AppSettingsRecord appSettings READ appSettingsRecord WRITE setAppSettingsRecord NOTIFY
                   appSettingsChanged)
    Q_PROPERTY(vantrel::OllamaConnectionStatus ollamaConnectionStatus READ ollamaConnectionStatus WRITE
                   setOllamaConnectionStatus NOTIFY ollamaConnectionStatusChanged)
    Q_PROPERTY(QStringList ollamaInstalledModels READ ollamaInstalledModelsList WRITE setOllamaInstalledModelsList
                   NOTIFY ollamaInstalledModelsChanged)
    Q_PROPERTY(vantrel::OllamaConnectionStatus anthropicConnectionStatus READ anthropicConnectionStatus WRITE
                   setAnthropicConnectionStatus NOTIFY anthropicConnectionStatusChanged)
    Q_PROPERTY(vantrel::ClientProfileRecord clientProfile READ clientProfileRecord WRITE setClientProfileRecord
                   NOTIFY clientProfileChanged)
    // The four lists are models that change row by row; the pointers never change.
    Q_PROPERTY(vantrel::FlowListModel* flows READ flowsModel NOTIFY flowsChanged)
    Q_PROPERTY(vantrel::FlowFolderSectionListModel* flowFolderSections READ flowFolderSectionsModel NOTIFY
                   flowFolderSectionsChanged)
    Q_PROPERTY(vantrel::AuditEntryListModel* auditEntries READ auditEntriesModel NOTIFY auditEntriesChanged)
    Q_PROPERTY(vantrel::RunSessionListModel* runSessions READ runSessionsModel NOTIFY runSessionsChanged)
    Q_PROPERTY(vantrel::ScriptDependencyStateRecord scriptDependencyState READ scriptDependencyStateRecord WRITE
                   setScriptDependencyStateRecord NOTIFY scriptDependencyStateChanged)
    Q_PROPERTY(vantrel::LocalLLMStateRecord localLLMState READ localLLMStateRecord WRITE setLocalLLMStateRecord
                   NOTIFY localLLMStateChanged)
    // Empty when there is no error.
    Q_PROPERTY(QString lastErrorMessage READ lastErrorMessageText WRITE setLastErrorMessageText NOTIFY
                   lastErrorMessageChanged)
    Q_PROPERTY(bool isAuthorizingGoogle READ isAuthorizingGoogle WRITE setAuthorizingGoogle NOTIFY
                   isAuthorizingGoogleChanged)
    Q_PROPERTY(bool isResettingLocalData READ isResettingLocalData WRITE setResettingLocalData NOTIFY
                   isResettingLocalDataChanged)
    // False while the last load or save of the settings could not reach the secret store: the
    // secrets it keeps are then neither read nor saved.
    Q_PROPERTY(bool isSecretStoreReachable READ isSecretStoreReachable NOTIFY isSecretStoreReachableChanged)

    // Computed: they notify whenever one of their inputs does. An empty map stands for none.
    Q_PROPERTY(QVariantMap selectedFlow READ selectedFlowMap NOTIFY selectedFlowChanged)
    Q_PROPERTY(QVariantMap selectedRunSession READ selectedRunSessionMap NOTIFY selectedRunSessionChanged)
    // The workflow bundles that could not be loaded, as maps of "flowID" and "message".
    Q_PROPERTY(QVariantList workflowLoadFailures READ workflowLoadFailuresList NOTIFY workflowLoadFailuresChanged)

    // ---- Runs, approvals and the library.
    // The proposals of the run the main window shows; the pointer never changes.
    Q_PROPERTY(vantrel::ApprovalItemListModel* approvalItems READ approvalItemsModel CONSTANT)
    // The step lines of the run the main window shows; the pointer never changes.
    Q_PROPERTY(vantrel::LiveStepListModel* liveSteps READ liveStepsModel CONSTANT)
    Q_PROPERTY(qint64 totalMinutesSaved READ totalMinutesSaved NOTIFY auditEntriesChanged)
    Q_PROPERTY(qint64 totalRuns READ totalRuns NOTIFY auditEntriesChanged)
    // The audit log page's rows, read from the database a page at a time; the pointer never changes.
    Q_PROPERTY(vantrel::AuditLogPageModel* auditLogPage READ auditLogPageModel CONSTANT)
    Q_PROPERTY(QString totalCost READ totalCostText NOTIFY auditEntriesChanged)

public:
    // Publishes the values at construction, then starts the bootstrap, the wake handling and the
    // scheduler loop. Returns before any stored document has been read.
    explicit DashboardStore(DashboardServices services, QObject* parent = nullptr);
    // Stops the runs (releasing a run thread waiting on the GUI thread), then the store's own
    // workers, then lets the services go.
    ~DashboardStore() override;

    // ---- Published state.
    const SidebarSelection& selection() const { return selection_; }
    void setSelection(SidebarSelection selection);
    const AppSettings& appSettings() const { return appSettings_; }
    void setAppSettings(AppSettings settings);
    const OllamaConnectionStatus& ollamaConnectionStatus() const { return ollamaConnectionStatus_; }
    void setOllamaConnectionStatus(OllamaConnectionStatus status);
    const std::vector<std::string>& ollamaInstalledModels() const { return ollamaInstalledModels_; }
    void setOllamaInstalledModels(std::vector<std::string> models);
    const OllamaConnectionStatus& anthropicConnectionStatus() const { return anthropicConnectionStatus_; }
    void setAnthropicConnectionStatus(OllamaConnectionStatus status);
    const ClientProfileDocument& clientProfile() const { return clientProfile_; }
    void setClientProfile(ClientProfileDocument profile);
    // How the screens change the profile field by field: the edit is made on a copy, which is
    // published only when it differs from the current profile. Nothing is saved. Whether it
    // changed anything.
    bool editClientProfile(const std::function<void(ClientProfile&)>& edit);
    const std::vector<FlowSummary>& flows() const { return flows_->rows(); }
    const std::vector<FlowFolderSection>& flowFolderSections() const { return flowFolderSections_->rows(); }
    const std::vector<AuditEntry>& auditEntries() const { return auditEntries_->rows(); }
    const std::vector<FlowRunSession>& runSessions() const { return runSessions_->rows(); }
    const ScriptDependencyState& scriptDependencyState() const { return scriptDependencyState_; }
    void setScriptDependencyState(ScriptDependencyState state);
    const LocalLLMState& localLLMState() const { return localLLMState_; }
    void setLocalLLMState(LocalLLMState state);
    const std::optional<std::string>& lastErrorMessage() const { return lastErrorMessage_; }
    void setLastErrorMessage(std::optional<std::string> message);
    bool isAuthorizingGoogle() const { return isAuthorizingGoogle_; }
    void setAuthorizingGoogle(bool on);
    bool isResettingLocalData() const { return isResettingLocalData_; }
    void setResettingLocalData(bool on);
    bool isSecretStoreReachable() const { return isSecretStoreReachable_; }
    void setSecretStoreReachable(bool reachable);

    std::optional<FlowRunSession> selectedRunSession() const;
    std::optional<FlowSummary> selectedFlow() const;
    const std::vector<WorkflowLoadFailureRecord>& workflowLoadFailures() const { return workflowLoadFailures_; }

    // The session of one workflow, if it has one; replacing or removing it updates one row.
    const FlowRunSession* runSession(const std::string& flowID) const { return runSessions_->session(flowID); }
    void setRunSession(FlowRunSession session);
    void removeRunSession(const std::string& flowID);

    // ---- State the actions work on.
    const std::optional<AppSettings>& savedAppSettings() const { return savedAppSettings_; }
    const FlowLibraryPreferencesDocument& flowLibraryPreferences() const { return flowLibraryPreferences_; }
    // The counts, sums and newest runs of the recorded log; the log itself stays in the database.
    const RunHistory& runHistory() const { return runHistory_; }
    const DashboardServices& services() const { return services_; }
    WorkflowScheduler& scheduler() { return *scheduler_; }

    // ---- Loading and deriving.

    // Loads the settings, the client profile, the library preferences and the audit log, one
    // worker hop each, publishing each on the GUI thread as it arrives; then refreshes the derived
    // state and starts the start-up diagnostics. The first load that fails puts its message on the
    // error line, refreshes and ends. A later bootstrap (after a reset) supersedes one under way.
    void bootstrap();

    // Rebuilds the workflow summaries, library sections and audit entries from the available
    // workflows, the library preferences and the run history, on the GUI thread. The models
    // change only where their rows did.
    void refreshDerivedState();

    // Starts the start-up checks of the runtimes and the local and hosted LLMs.
    void refreshStartupDiagnostics();

    // Whether the settings name a Google account or a Gmail token.
    static bool isGoogleAuthorizationConfigured(const AppSettings& settings);

    // ---- QML views.
    AppSettingsRecord appSettingsRecord() const { return AppSettingsRecord(appSettings_); }
    void setAppSettingsRecord(const AppSettingsRecord& record) { setAppSettings(record.value); }
    QStringList ollamaInstalledModelsList() const;
    void setOllamaInstalledModelsList(const QStringList& models);
    ClientProfileRecord clientProfileRecord() const { return ClientProfileRecord(clientProfile_); }
    void setClientProfileRecord(const ClientProfileRecord& record) { setClientProfile(record.value); }
    FlowListModel* flowsModel() const { return flows_; }
    FlowFolderSectionListModel* flowFolderSectionsModel() const { return flowFolderSections_; }
    AuditEntryListModel* auditEntriesModel() const { return auditEntries_; }
    RunSessionListModel* runSessionsModel() const { return runSessions_; }
    ScriptDependencyStateRecord scriptDependencyStateRecord() const {
        return ScriptDependencyStateRecord(scriptDependencyState_);
    }
    void setScriptDependencyStateRecord(const ScriptDependencyStateRecord& record) {
        setScriptDependencyState(record.value);
    }
    LocalLLMStateRecord localLLMStateRecord() const { return LocalLLMStateRecord(localLLMState_); }
    void setLocalLLMStateRecord(const LocalLLMStateRecord& record) { setLocalLLMState(record.value); }
    QString lastErrorMessageText() const;
    void setLastErrorMessageText(const QString& message);
    QVariantMap selectedFlowMap() const;
    QVariantMap selectedRunSessionMap() const;
    QVariantList workflowLoadFailuresList() const;

    // ---- Runs, approvals, library, schedule and data-path edits, installs.

    // One place toward the start or the end of a list.
    enum class ReorderDirection { up, down };
    Q_ENUM(ReorderDirection)

    // Starts a run of the workflow: "Manual" from the screens (revealing the run page; `inputFile`
    // is a file dropped onto the workflow, or empty), "Schedule" from the scheduler (revealing
    // nothing, never asking for a file). A refusal goes on the error line; a workflow whose run
    // is live is only revealed. A manual start clears the error line first; a scheduled one
    // leaves an earlier message alone unless it is refused itself.
    Q_INVOKABLE void startRun(const QString& flowID, const QString& trigger, bool revealRun,
                              const QUrl& inputFile = QUrl());
    // The files of the workflow's input-file settings: the dropped one first, then picked ones
    // (only when `canPrompt`). Nothing when refused (the reason is on the error line) or cancelled.
    std::optional<RuntimeInputSelection> runtimeInputSelection(const FlowSummary& flow,
                                                               const std::optional<std::filesystem::path>& inputFile,
                                                               bool canPrompt);
    // What a start, advance or rejection hands the coordinator: the published settings and
    // profile, the total minutes saved, the workflow's folder variables with `environmentOverrides`
    // on top, and the grants of its stored folder choices followed by `additionalAccessScopes`.
    RunContext currentRunContext(const std::string& flowID, const std::string& trigger,
                                 const std::map<std::string, std::string>& environmentOverrides = {},
                                 const std::vector<std::shared_ptr<const WorkflowFolderAccessScope>>&
                                     additionalAccessScopes = {}) const;
    // Applies one event of the workflow's run to the published state.
    void handleRunEvent(const RunEvent& event, const std::string& flowID);
    // Moves a paused run on: opens its proposals, or files the ticked ones under their names. A
    // complete run only goes back to the workflow's page.
    Q_INVOKABLE void advanceRun(const QString& flowID);
    Q_INVOKABLE void rejectAllApprovalItems(const QString& flowID);
    Q_INVOKABLE void cancelRun(const QString& flowID);
    // Edits of the proposals table; they stay in the store's copy of the session until the
    // approving advance hands every row to the coordinator.
    Q_INVOKABLE void updateApprovalProposal(const QString& flowID, const QString& proposalID,
                                            const QString& proposedName);
    Q_INVOKABLE void updateApprovalSelection(const QString& flowID, const QString& proposalID, bool isSelected);
    Q_INVOKABLE void updateAllApprovalSelections(const QString& flowID, bool isSelected);
    // Whether the workflow has a run going: its session is running, in approval or filing, or a
    // start was handed to the coordinator that has not reported yet.
    bool isRunLive(const std::string& flowID) const;
    ApprovalItemListModel* approvalItemsModel() const { return approvalItems_; }
    LiveStepListModel* liveStepsModel() const { return liveSteps_; }

    // Shows the workflow's run page while its run is live, else its page.
    Q_INVOKABLE void openFlow(const QString& flowID);
    Q_INVOKABLE void createFlowFolder(const QString& name);
    Q_INVOKABLE void deleteFlowFolder(const QString& folderID);
    Q_INVOKABLE void moveFolder(const QString& folderID, vantrel::DashboardStore::ReorderDirection direction);
    // An empty folder id names the uncategorized list.
    Q_INVOKABLE void moveFlow(const QString& flowID, const QString& folderID,
                              vantrel::DashboardStore::ReorderDirection direction);
    Q_INVOKABLE void assignFlow(const QString& flowID, const QString& folderID);
    Q_INVOKABLE void setScheduleEnabled(bool isEnabled, const QString& flowID);
    Q_INVOKABLE void setScheduleCronExpression(const QString& expression, const QString& flowID);
    // An empty path removes the choice; an empty bookmark stores none.
    Q_INVOKABLE void setWorkflowFolderPath(const QString& path, const QString& workflowID, const QString& settingKey,
                                           const QString& securityScopedBookmark = QString());
    std::int64_t totalMinutesSaved() const;
    // Every recorded run of every workflow.
    qint64 totalRuns() const { return static_cast<qint64>(runHistory_.runCount()); }
    AuditLogPageModel* auditLogPageModel() const { return auditLogPage_; }
    std::string totalCost() const;
    QString totalCostText() const { return QString::fromStdString(totalCost()); }
    // Writes the library document as it stands now, on a worker; a failure goes on the error line.
    Q_INVOKABLE void persistFlowLibraryPreferences();
    LibraryPreferencesSaver& libraryPreferencesSaver() { return *librarySaver_; }

    Q_INVOKABLE void installWorkflowPackage(const QUrl& package);
    // Cancels the workflow's live run first (it records nothing), then removes its files.
    Q_INVOKABLE void uninstallWorkflow(const QString& flowID);

    // ---- Saves, the Google account, connection checks, the local LLM, runtimes and the reset.

    // Write the published settings or profile as they are now, one write at a time, the newest
    // copy last; a failure goes on the error line. A settings write that turns launch-at-login on
    // or off, compared with the last settings written, registers or unregisters the login item.
    Q_INVOKABLE void saveAppSettings();
    Q_INVOKABLE void saveClientProfile();

    // Each check publishes `checking` and then its outcome; a check started again drops the
    // answer of the earlier one. Neither touches the error line.
    Q_INVOKABLE void checkOllamaConnection();
    Q_INVOKABLE void checkAnthropicConnection();

    // Starts a sign-in in the browser, or cancels the one under way.
    Q_INVOKABLE void connectGoogleAccount();
    // Cancels the sign-in under way and shows the sign-in as ended at once.
    Q_INVOKABLE void cancelGoogleAuthorization();
    // Forgets the stored token and clears the account from the settings, then saves them.
    Q_INVOKABLE void disconnectGoogleAccount();

    Q_INVOKABLE void refreshLocalLLMState();
    // Makes `model` the configured local model, saves the settings and reads the status again.
    Q_INVOKABLE void updateLocalLLMModel(const QString& model);
    // Starts the local server. Without `showProgress` (the start at launch) a failure is silent.
    void startOllama(bool showProgress, int readinessAttempts);
    Q_INVOKABLE void stopOllama();
    // Installs, starts and pulls what is missing, then routes the workflows that use an LLM to the
    // local model and saves the profile.
    Q_INVOKABLE void setupLocalLLMForWorkflow();

    Q_INVOKABLE void installPythonRuntime();
    Q_INVOKABLE void installNodeRuntime();

    // Stops every run, deletes the data folder and the Google tokens, then loads everything again
    // as on a first start.
    Q_INVOKABLE void resetLocalData();

    // Blocks until no store worker runs; what they produced is queued for the GUI thread by then.
    // False when `msecs` passed first. For tests and probes.
    bool waitForWorkers(int msecs = -1);
    int activeWorkerCount() const { return pool_.activeThreadCount(); }

signals:
    // A library edit asked for the document to be saved.
    void flowLibraryPreferencesSaveRequested();
    // An install or uninstall ended, successfully or not.
    void workflowInstallFinished(bool succeeded);

signals:
    void selectionChanged();
    void appSettingsChanged();
    void ollamaConnectionStatusChanged();
    void ollamaInstalledModelsChanged();
    void anthropicConnectionStatusChanged();
    void clientProfileChanged();
    void flowsChanged();
    void flowFolderSectionsChanged();
    void auditEntriesChanged();
    void runSessionsChanged();
    void scriptDependencyStateChanged();
    void localLLMStateChanged();
    void lastErrorMessageChanged();
    void isAuthorizingGoogleChanged();
    void isResettingLocalDataChanged();
    void isSecretStoreReachableChanged();
    void selectedFlowChanged();
    void selectedRunSessionChanged();
    void workflowLoadFailuresChanged();

    // A bootstrap ended, loaded or stopped at a failure.
    void bootstrapFinished(bool loaded);
    // The start-up diagnostics were started.
    void startupDiagnosticsStarted();
    // They published both status reads and started the start or check of the local server and the
    // key check.
    void startupDiagnosticsFinished();
    // One write of the settings or the profile ended. A settings write that left a secret unsaved
    // (the rest was written) did not succeed.
    void appSettingsSaveFinished(bool succeeded);
    void clientProfileSaveFinished(bool succeeded);
    // A reset ended: after its bootstrap, or at its failure.
    void localDataResetFinished(bool succeeded);

private:
    // One slot per kind of action that a newer call replaces: a result that comes back after its
    // slot moved on is dropped.
    struct ActionTicket {
        std::string slot;
        std::uint64_t generation = 0;
    };
    ActionTicket beginAction(const std::string& slot);
    // Slots that more than one action moves on.
    static constexpr const char* kOllamaConnectionSlot = "ollamaConnection";
    static constexpr const char* kAnthropicConnectionSlot = "anthropicConnection";
    bool isCurrent(const ActionTicket& ticket) const;

    // Runs `work` on the store's pool and hands its outcome to `done` on the GUI thread. `work`
    // gets only copies (never the store's state); `done` may read and change everything.
    template <class Work, class Done>
    void runAsync(Work work, Done done);
    // The same, but `done` is skipped when the ticket's slot was begun again meanwhile.
    template <class Work, class Done>
    void runAsync(ActionTicket ticket, Work work, Done done);

    template <class Work>
    static auto captureOutcome(Work& work);

    // The bootstrap's hops, in order.
    void loadAppSettings(const ActionTicket& ticket);
    void loadClientProfile(const ActionTicket& ticket);
    void loadFlowLibraryPreferences(const ActionTicket& ticket);
    void loadAuditLog(const ActionTicket& ticket);
    void stopBootstrap(const std::exception_ptr& error);
    // Problems the loads report without failing go on the error line; the bootstrap goes on.
    void reportProblems(const std::vector<std::string>& problems);

    // ---- Runs and the library.
    void setUpActions();
    std::shared_ptr<RunCoordinator> runCoordinator() const;
    // Runs `work` (which calls the coordinator) on a worker once every earlier one for the workflow
    // has ended, so a cancel never overtakes the start it is meant to stop; `done` gets its error,
    // if any, on the GUI thread.
    void runCoordinatorCall(const std::string& flowID, std::function<void()> work,
                            std::function<void(std::exception_ptr)> done = {});
    const FlowSummary* flowSummary(const std::string& flowID) const;
    // The first refusal of a start of the workflow, put on the error line; false when it may start.
    bool refuseStart(const std::string& flowID, bool revealRun);
    void refreshApprovalItems();
    void libraryEdited();
    void scheduleEdited();

    // ---- Saves, diagnostics, sign-in, the local LLM and the reset.
    void setUpSaves();
    void publishStartupDiagnostics(StoreOutcome<ScriptDependencyState> runtimes, StoreOutcome<LocalLLMState> localLLM);
    void applyLocalLLMRoute(const std::string& model);
    void failLocalLLMAction(const std::exception_ptr& error, bool LocalLLMState::*flag);
    void installRuntime(bool python);
    void bootstrapAfterReset();

    void publishDerivedState(std::vector<FlowSummary> summaries,
                             std::vector<WorkflowLoadFailureRecord> failures, const RunHistory& history);
    // A run was recorded: its workflow's figures and the newest entries change, nothing else.
    void publishRecordedRun(const std::string& flowID);
    void startScheduledRun(const std::string& flowID);
    void shutdown();

    // Published state.
    SidebarSelection selection_ = SidebarSelection::home();
    AppSettings appSettings_;
    OllamaConnectionStatus ollamaConnectionStatus_;
    std::vector<std::string> ollamaInstalledModels_;
    OllamaConnectionStatus anthropicConnectionStatus_;
    ClientProfileDocument clientProfile_;
    FlowListModel* flows_;
    FlowFolderSectionListModel* flowFolderSections_;
    AuditEntryListModel* auditEntries_;
    RunSessionListModel* runSessions_;
    ScriptDependencyState scriptDependencyState_;
    LocalLLMState localLLMState_;
    std::optional<std::string> lastErrorMessage_;
    bool isAuthorizingGoogle_ = false;
    bool isResettingLocalData_ = false;
    bool isSecretStoreReachable_ = true;
    std::vector<WorkflowLoadFailureRecord> workflowLoadFailures_;

    // Services: they outlive every member below.
    DashboardServices services_;

    // Private state.
    RunHistory runHistory_;
    // The history was replaced since the entries were last published: the totals changed even
    // where the newest entries did not.
    bool runHistoryReplaced_ = false;
    FlowLibraryPreferencesDocument flowLibraryPreferences_;
    std::optional<AppSettings> savedAppSettings_;
    // Documents whose file could not be loaded, with the defaults shown in their place: their file
    // is left alone until the user changes them (the library: until the user edits it).
    std::optional<AppSettings> unloadedAppSettings_;
    std::optional<ClientProfileDocument> unloadedClientProfile_;
    bool flowLibraryPreferencesUnloaded_ = false;
    // What the loads of the running bootstrap could not do, shown together at its end.
    std::vector<std::string> bootstrapProblems_;
    // The leftovers of killed runs are removed once, at the first load.
    bool leftoversSwept_ = false;
    std::map<std::string, bool> runRevealPreferences_;
    std::map<std::string, std::uint64_t> actionGenerations_;
    // Stopped at teardown: installs, the local server's start and its pauses end early.
    std::stop_source workerStop_;

    // The sign-in under way, if any: only its own ending may change the sign-in state.
    struct GoogleAuthorization {
        std::uint64_t generation = 0;
        std::stop_source stop;
    };
    std::optional<GoogleAuthorization> googleAuthorization_;
    std::uint64_t lastGoogleAuthorization_ = 0;
    // Resets whose bootstrap has not ended yet.
    int resetsAwaitingBootstrap_ = 0;

    // Runs and the library.
    ApprovalItemListModel* approvalItems_ = nullptr;
    AuditLogPageModel* auditLogPage_ = nullptr;
    LiveStepListModel* liveSteps_ = nullptr;
    // Workflows whose start went to the coordinator and has not reported yet, with the start's
    // number: they count as live, so a second start cannot replace the run just started.
    std::map<std::string, std::uint64_t> startsHandedOver_;
    std::uint64_t lastStartHandOver_ = 0;
    // The last coordinator call of each workflow; it becomes ready when the call ends or is dropped.
    std::map<std::string, std::shared_future<void>> coordinatorCalls_;
    // Saves after the services are set up and before they go.
    std::unique_ptr<LibraryPreferencesSaver> librarySaver_;
    std::unique_ptr<AppSettingsSaver> settingsSaver_;
    std::unique_ptr<SerialDocumentWriter<ClientProfileDocument>> profileWriter_;

    QThreadPool pool_;
    WorkflowScheduler* scheduler_ = nullptr;
    bool shutDown_ = false;
};

// ---- Store workers.

template <class Work>
auto DashboardStore::captureOutcome(Work& work) {
    using Result = std::invoke_result_t<Work&>;
    using Value = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;
    StoreOutcome<Value> outcome;
    try {
        if constexpr (std::is_void_v<Result>) {
            work();
            outcome.value.emplace();
        } else {
            outcome.value.emplace(work());
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

template <class Work, class Done>
void DashboardStore::runAsync(Work work, Done done) {
    // Held by shared pointers: QThreadPool and queued calls copy their functions.
    auto job = std::make_shared<Work>(std::move(work));
    auto finish = std::make_shared<Done>(std::move(done));
    pool_.start([this, job, finish] {
        auto outcome = std::make_shared<decltype(captureOutcome(*job))>(captureOutcome(*job));
        // The destructor waits for the pool, so `this` is alive here; once it is gone, Qt drops
        // the queued call.
        QMetaObject::invokeMethod(
            this, [outcome, finish] { (*finish)(std::move(*outcome)); }, Qt::QueuedConnection);
    });
}

template <class Work, class Done>
void DashboardStore::runAsync(ActionTicket ticket, Work work, Done done) {
    runAsync(std::move(work), [this, ticket = std::move(ticket), done = std::move(done)](auto outcome) mutable {
        if (!isCurrent(ticket)) return;
        done(std::move(outcome));
    });
}

}  // namespace vantrel
