/*
 * Defines the value types that carry the dashboard store's state to the QML screens, along with a
 * few constants and functions for starting values. Selections and connection statuses are built
 * through named factories, so outside code cannot pair a kind or state with text that does not
 * belong to it. The record classes wrap a plain C++ struct and translate its std::string fields to
 * and from QString. A screen edits its own copy, and the store sees the edit when the whole record
 * is written back. The types are gadgets without change signals, so a field that changes inside a
 * copy notifies nobody.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include "core/base/FileSystem.h"
#include "core/profile/ClientProfile.h"
#include "dashboard/presentation/FlowSummary.h"
#include "environment/AppSettings.h"
#include "environment/LocalLLMInstaller.h"
#include "environment/ScriptDependencyInstaller.h"

namespace vantrel {

// The page the main window shows. `none` stands for no selection at all.
class SidebarSelection {
    // Q_GADGET gives a copyable value type properties and enums that QML can read, without the
    // identity and signals of a QObject. A binding on one of these fields therefore updates when
    // the property that holds the whole selection changes.
    Q_GADGET
    Q_PROPERTY(Kind kind READ kind)
    Q_PROPERTY(QString flowID READ flowIDText)
    // "home", "flows", "audit", "settings", "flow" or "run"; empty for no selection.
    Q_PROPERTY(QString name READ name)

public:
    enum class Kind { none, home, flows, audit, settings, flow, run };
    Q_ENUM(Kind)

    SidebarSelection() = default;
    // The factories are the way to get a selection other than `none`, since the constructor that
    // takes a kind is private. The four page factories leave flowID empty.
    static SidebarSelection home() { return SidebarSelection(Kind::home); }
    static SidebarSelection flowsPage() { return SidebarSelection(Kind::flows); }
    static SidebarSelection audit() { return SidebarSelection(Kind::audit); }
    static SidebarSelection settings() { return SidebarSelection(Kind::settings); }
    // The ID is taken by value and moved into place. Nothing checks it: flow("") gives a selection
    // of kind `flow` with an empty flowID, so callers pass a real ID.
    static SidebarSelection flow(std::string flowID) { return SidebarSelection(Kind::flow, std::move(flowID)); }
    static SidebarSelection run(std::string flowID) { return SidebarSelection(Kind::run, std::move(flowID)); }

    Kind kind() const { return kind_; }
    // The workflow of a `flow` or `run` selection; empty otherwise.
    const std::string& flowID() const { return flowID_; }
    // QML has no std::string, so the ID is converted here as UTF-8, while C++ callers use flowID()
    // and avoid the conversion.
    QString flowIDText() const { return QString::fromStdString(flowID_); }
    QString name() const;

    // Compares kind and ID together: run("a") differs from flow("a") as well as from run("b").
    friend bool operator==(const SidebarSelection&, const SidebarSelection&) = default;

private:
    // Private and explicit, so that a bare Kind neither converts to a selection nor creates a
    // `flow` or `run` without its ID.
    explicit SidebarSelection(Kind kind, std::string flowID = {}) : kind_(kind), flowID_(std::move(flowID)) {}

    Kind kind_ = Kind::none;
    std::string flowID_;
};

// The outcome of a connection check, for the local LLM server and for the hosted LLM key alike.
class OllamaConnectionStatus {
    // Follows the same pattern as SidebarSelection: an enum plus a text that has meaning in some
    // states, built through factories and replaced as a whole.
    Q_GADGET
    Q_PROPERTY(State state READ state)
    Q_PROPERTY(QString message READ messageText)

public:
    enum class State { unknown, checking, connected, failed };
    Q_ENUM(State)

    OllamaConnectionStatus() = default;
    static OllamaConnectionStatus unknown() { return OllamaConnectionStatus(State::unknown); }
    static OllamaConnectionStatus checking() { return OllamaConnectionStatus(State::checking); }
    static OllamaConnectionStatus connected() { return OllamaConnectionStatus(State::connected); }
    // The one factory that takes a message, which keeps the rule that the other states have an
    // empty one. The text may itself be empty, so test state() and not the message to detect a
    // failure.
    static OllamaConnectionStatus failed(std::string message) {
        return OllamaConnectionStatus(State::failed, std::move(message));
    }

    State state() const { return state_; }
    // The failure's text; empty in the other states.
    const std::string& message() const { return message_; }
    QString messageText() const { return QString::fromStdString(message_); }

    // Two failures with different messages are unequal, so a changed error text counts as a new
    // status even though the state stays `failed`.
    friend bool operator==(const OllamaConnectionStatus&, const OllamaConnectionStatus&) = default;

private:
    explicit OllamaConnectionStatus(State state, std::string message = {})
        : state_(state), message_(std::move(message)) {}

    // A default-constructed status equals unknown(), which lets a member of this type start out
    // without an explicit value.
    State state_ = State::unknown;
    std::string message_;
};

// One section of the workflow library: a folder, or the uncategorized workflows.
struct FlowFolderSection {
    std::string id;  // the folder's UUID text, or "uncategorized"
    // Nothing in the struct ties this to `id` and `isUncategorized`. Code that fills a section
    // must keep the three in agreement.
    std::optional<UUID> folderID;
    std::string name;
    std::vector<FlowSummary> flows;
    bool isUncategorized = false;

    // Member by member, with `flows` compared in order: the same workflows sorted differently make
    // an unequal section.
    friend bool operator==(const FlowFolderSection&, const FlowFolderSection&) = default;
};

// This word is not valid UUID text, so it cannot collide with the id of a folder section.
inline constexpr std::string_view kUncategorizedSectionID = "uncategorized";
inline constexpr std::string_view kUncategorizedSectionName = "Uncategorized";

// A workflow bundle the registry could not load, as the library lists it.
struct WorkflowLoadFailureRecord {
    // Plain text rather than a FlowSummary, because a bundle that failed to load may have no
    // summary to show.
    std::string flowID;
    std::string message;

    friend bool operator==(const WorkflowLoadFailureRecord&, const WorkflowLoadFailureRecord&) = default;
};

// ---- QML views of the store's records. Each holds the record by value; the screens read and edit
// its fields and write the whole record back through the store's property.

class AppSettingsRecord {
    // Properties without a WRITE accessor, such as the connected email, the granted scopes and
    // gmailAuthorized, can be shown by a screen but not edited through the record.
    Q_GADGET
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin)
    Q_PROPERTY(bool showMenuBar READ showMenuBar WRITE setShowMenuBar)
    Q_PROPERTY(bool openWindowOnLaunch READ openWindowOnLaunch WRITE setOpenWindowOnLaunch)
    Q_PROPERTY(bool startOllamaOnLaunch READ startOllamaOnLaunch WRITE setStartOllamaOnLaunch)
    Q_PROPERTY(QString anthropicAPIKey READ anthropicAPIKey WRITE setAnthropicAPIKey)
    Q_PROPERTY(QString ollamaURL READ ollamaURL WRITE setOllamaURL)
    Q_PROPERTY(QString localLLMModel READ localLLMModel WRITE setLocalLLMModel)
    Q_PROPERTY(QString googleClientID READ googleClientID WRITE setGoogleClientID)
    Q_PROPERTY(QString googleClientSecret READ googleClientSecret WRITE setGoogleClientSecret)
    Q_PROPERTY(QString googleConnectedEmail READ googleConnectedEmail)
    Q_PROPERTY(bool googleAccountConnected READ googleAccountConnected)
    Q_PROPERTY(QStringList googleGrantedScopes READ googleGrantedScopes)
    Q_PROPERTY(QString gmailQuery READ gmailQuery WRITE setGmailQuery)
    Q_PROPERTY(QString driveQuery READ driveQuery WRITE setDriveQuery)
    Q_PROPERTY(QString gmailAccessToken READ gmailAccessToken WRITE setGmailAccessToken)
    Q_PROPERTY(bool gmailAuthorized READ gmailAuthorized)

public:
    AppSettingsRecord() = default;
    // Takes a copy of the settings, or the caller's own object if it is moved in. Later changes to
    // the store's settings do not reach a record that already exists.
    explicit AppSettingsRecord(AppSettings value) : value(std::move(value)) {}

    bool launchAtLogin() const { return value.launchAtLogin; }
    void setLaunchAtLogin(bool on) { value.launchAtLogin = on; }
    bool showMenuBar() const { return value.showMenuBar; }
    void setShowMenuBar(bool on) { value.showMenuBar = on; }
    bool openWindowOnLaunch() const { return value.openWindowOnLaunch; }
    void setOpenWindowOnLaunch(bool on) { value.openWindowOnLaunch = on; }
    bool startOllamaOnLaunch() const { return value.startOllamaOnLaunch; }
    void setStartOllamaOnLaunch(bool on) { value.startOllamaOnLaunch = on; }
    // The text properties convert between UTF-8 std::string and QString on each call, with no
    // trimming or validation. What a screen writes is what the struct holds.
    QString anthropicAPIKey() const { return QString::fromStdString(value.anthropicAPIKey); }
    void setAnthropicAPIKey(const QString& text) { value.anthropicAPIKey = text.toStdString(); }
    QString ollamaURL() const { return QString::fromStdString(value.ollamaURL); }
    void setOllamaURL(const QString& text) { value.ollamaURL = text.toStdString(); }
    QString localLLMModel() const { return QString::fromStdString(value.localLLMModel); }
    void setLocalLLMModel(const QString& text) { value.localLLMModel = text.toStdString(); }
    QString googleClientID() const { return QString::fromStdString(value.googleAccount.clientID); }
    void setGoogleClientID(const QString& text) { value.googleAccount.clientID = text.toStdString(); }
    QString googleClientSecret() const { return QString::fromStdString(value.googleAccount.clientSecret); }
    void setGoogleClientSecret(const QString& text) { value.googleAccount.clientSecret = text.toStdString(); }
    QString googleConnectedEmail() const { return QString::fromStdString(value.googleAccount.connectedEmail); }
    // Asked of the account on each read instead of being kept as a separate flag, so the answer
    // follows edits made to this copy.
    bool googleAccountConnected() const { return value.googleAccount.isConnected(); }
    // Builds a fresh list on each read, in the order in which the account holds the scopes.
    // Changing the returned list does not change the record.
    QStringList googleGrantedScopes() const {
        QStringList scopes;
        for (const std::string& scope : value.googleAccount.grantedScopes) scopes << QString::fromStdString(scope);
        return scopes;
    }
    QString gmailQuery() const { return QString::fromStdString(value.googleAccount.gmailQuery); }
    void setGmailQuery(const QString& text) { value.googleAccount.gmailQuery = text.toStdString(); }
    QString driveQuery() const { return QString::fromStdString(value.googleAccount.driveQuery); }
    void setDriveQuery(const QString& text) { value.googleAccount.driveQuery = text.toStdString(); }
    QString gmailAccessToken() const { return QString::fromStdString(value.gmailAccessToken); }
    // Changes the token alone; gmailAuthorized is a separate field and keeps its value.
    void setGmailAccessToken(const QString& text) { value.gmailAccessToken = text.toStdString(); }
    bool gmailAuthorized() const { return value.gmailAuthorized; }

    // Compares the whole wrapped struct through its own operator==, not just the fields offered as
    // properties.
    friend bool operator==(const AppSettingsRecord&, const AppSettingsRecord&) = default;

    // Public so that C++ code can take the complete settings out of a record that QML handed back,
    // including fields that have no property here.
    AppSettings value;
};

// Wraps the whole document although the properties reach only into its clientProfile. Writing the
// record back thus hands over the complete document and not a profile cut out of it.
class ClientProfileRecord {
    Q_GADGET
    Q_PROPERTY(QString clientName READ clientName WRITE setClientName)
    Q_PROPERTY(QString ownerEmail READ ownerEmail WRITE setOwnerEmail)
    Q_PROPERTY(QString gmailAccount READ gmailAccount WRITE setGmailAccount)
    Q_PROPERTY(QString gmailSearchQuery READ gmailSearchQuery WRITE setGmailSearchQuery)
    Q_PROPERTY(QString targetYearMonth READ targetYearMonth WRITE setTargetYearMonth)
    Q_PROPERTY(QString receiptsRoot READ receiptsRoot WRITE setReceiptsRoot)
    Q_PROPERTY(QString folderNameTemplate READ folderNameTemplate WRITE setFolderNameTemplate)
    Q_PROPERTY(qint64 monthlyLLMBudgetUSD READ monthlyLLMBudgetUSD WRITE setMonthlyLLMBudgetUSD)
    // The budget in decimal digits: a QML number cannot hold every 64-bit integer.
    Q_PROPERTY(QString monthlyLLMBudgetText READ monthlyLLMBudgetText)

public:
    ClientProfileRecord() = default;
    explicit ClientProfileRecord(ClientProfileDocument value) : value(std::move(value)) {}

    QString clientName() const { return text(profile().clientName); }
    // In the setters the parameter `text` hides the static helper text(), so they call
    // toStdString() directly. Calling text(...) inside one of them would not compile.
    void setClientName(const QString& text) { profile().clientName = text.toStdString(); }
    QString ownerEmail() const { return text(profile().approvers.owner); }
    void setOwnerEmail(const QString& text) { profile().approvers.owner = text.toStdString(); }
    QString gmailAccount() const { return text(profile().gmail.account); }
    void setGmailAccount(const QString& text) { profile().gmail.account = text.toStdString(); }
    QString gmailSearchQuery() const { return text(profile().gmail.searchQuery); }
    void setGmailSearchQuery(const QString& text) { profile().gmail.searchQuery = text.toStdString(); }
    // Empty when the profile names no month.
    QString targetYearMonth() const { return text(profile().gmail.targetYearMonth.value_or("")); }
    void setTargetYearMonth(const QString& text);
    QString receiptsRoot() const { return text(profile().paths.receiptsRoot); }
    void setReceiptsRoot(const QString& text) { profile().paths.receiptsRoot = text.toStdString(); }
    QString folderNameTemplate() const { return text(profile().paths.folderNameTemplate); }
    void setFolderNameTemplate(const QString& text) { profile().paths.folderNameTemplate = text.toStdString(); }
    qint64 monthlyLLMBudgetUSD() const { return profile().monthlyLLMBudgetUSD; }
    void setMonthlyLLMBudgetUSD(qint64 amount) { profile().monthlyLLMBudgetUSD = amount; }
    // A QML number is a double, exact for whole numbers up to 9007199254740992 (2 to the 53rd). A
    // budget of 9007199254740993 would show as ...992 through the numeric property, while this
    // text keeps the last digit.
    QString monthlyLLMBudgetText() const { return QString::number(profile().monthlyLLMBudgetUSD); }

    friend bool operator==(const ClientProfileRecord&, const ClientProfileRecord&) = default;

    ClientProfileDocument value;

private:
    // Shortens the getters; it is static because it needs nothing from the record.
    static QString text(const std::string& text) { return QString::fromStdString(text); }
    // The overload pair lets const getters read and setters modify the same nested profile, so the
    // path into the document is written just here.
    const ClientProfile& profile() const { return value.clientProfile; }
    ClientProfile& profile() { return value.clientProfile; }
};

// A read-only snapshot: no property has a WRITE accessor, so screens show this state and cause
// changes by other means than editing the record.
class ScriptDependencyStateRecord {
    Q_GADGET
    Q_PROPERTY(bool pythonRuntimeInstalled READ pythonRuntimeInstalled)
    Q_PROPERTY(bool nodeRuntimeInstalled READ nodeRuntimeInstalled)
    Q_PROPERTY(QString pythonRuntimeVersion READ pythonRuntimeVersion)
    Q_PROPERTY(QString nodeRuntimeVersion READ nodeRuntimeVersion)
    Q_PROPERTY(bool isInstallingPythonRuntime READ isInstallingPythonRuntime)
    Q_PROPERTY(bool isInstallingNodeRuntime READ isInstallingNodeRuntime)
    Q_PROPERTY(QString lastActionLog READ lastActionLog)

public:
    ScriptDependencyStateRecord() = default;
    explicit ScriptDependencyStateRecord(ScriptDependencyState value) : value(std::move(value)) {}

    bool pythonRuntimeInstalled() const { return value.pythonRuntimeInstalled; }
    bool nodeRuntimeInstalled() const { return value.nodeRuntimeInstalled; }
    QString pythonRuntimeVersion() const { return QString::fromStdString(value.pythonRuntimeVersion); }
    QString nodeRuntimeVersion() const { return QString::fromStdString(value.nodeRuntimeVersion); }
    bool isInstallingPythonRuntime() const { return value.isInstallingPythonRuntime; }
    bool isInstallingNodeRuntime() const { return value.isInstallingNodeRuntime; }
    QString lastActionLog() const { return QString::fromStdString(value.lastActionLog); }

    // Relies on the wrapped state's own operator==, so a field added to that struct needs no
    // change here to take part in the comparison.
    friend bool operator==(const ScriptDependencyStateRecord&, const ScriptDependencyStateRecord&) = default;

    ScriptDependencyState value;
};

// Also read-only for QML. The activity flags are independent booleans, and the record does not
// exclude several being true together, so a screen should test each flag it cares about.
class LocalLLMStateRecord {
    Q_GADGET
    Q_PROPERTY(bool ollamaInstalled READ ollamaInstalled)
    Q_PROPERTY(bool serverRunning READ serverRunning)
    Q_PROPERTY(bool cliAvailable READ cliAvailable)
    Q_PROPERTY(bool defaultModelInstalled READ defaultModelInstalled)
    Q_PROPERTY(QString defaultModel READ defaultModel)
    Q_PROPERTY(QString installPath READ installPath)
    Q_PROPERTY(bool isInstallingOllama READ isInstallingOllama)
    Q_PROPERTY(bool isStartingServer READ isStartingServer)
    Q_PROPERTY(bool isStoppingServer READ isStoppingServer)
    Q_PROPERTY(bool isPullingModel READ isPullingModel)
    Q_PROPERTY(bool isSettingUp READ isSettingUp)
    Q_PROPERTY(QString lastActionLog READ lastActionLog)

public:
    LocalLLMStateRecord() = default;
    explicit LocalLLMStateRecord(LocalLLMState value) : value(std::move(value)) {}

    bool ollamaInstalled() const { return value.ollamaInstalled; }
    bool serverRunning() const { return value.serverRunning; }
    bool cliAvailable() const { return value.cliAvailable; }
    bool defaultModelInstalled() const { return value.defaultModelInstalled; }
    QString defaultModel() const { return QString::fromStdString(value.defaultModel); }
    QString installPath() const { return QString::fromStdString(value.installPath); }
    bool isInstallingOllama() const { return value.isInstallingOllama; }
    bool isStartingServer() const { return value.isStartingServer; }
    bool isStoppingServer() const { return value.isStoppingServer; }
    bool isPullingModel() const { return value.isPullingModel; }
    bool isSettingUp() const { return value.isSettingUp; }
    QString lastActionLog() const { return QString::fromStdString(value.lastActionLog); }

    friend bool operator==(const LocalLLMStateRecord&, const LocalLLMStateRecord&) = default;

    // A copy of the state at the time the record was made. Progress shows up when the store hands
    // out a new record.
    LocalLLMState value;
};

// ---- Values at construction.

// What the screens show until the stored profile is loaded.
ClientProfileDocument builtInDefaultClientProfile();
// The local LLM server as nothing has been checked yet.
LocalLLMState initialLocalLLMState();

// The example.com domain is reserved for documentation, so this address cannot be someone's real
// mailbox.
inline constexpr std::string_view kPlaceholderOwnerEmail = "owner@example.com";
// The leading tilde is ordinary text to std::filesystem. Code that opens this path has to replace
// it with the home folder first, or it would refer to a folder literally named "~".
inline constexpr std::string_view kDefaultReceiptsRoot =
    "~/.local/share/Vantrel/workflow-data/receipts-to-folder-v1/outputs/receipts_output_folder";

}  // namespace vantrel

// The macro must stand at global scope, after the complete type, hence its place outside the
// namespace. It lets the values travel in a QVariant; a new record type needs its own line here.
Q_DECLARE_METATYPE(vantrel::SidebarSelection)
Q_DECLARE_METATYPE(vantrel::OllamaConnectionStatus)
Q_DECLARE_METATYPE(vantrel::AppSettingsRecord)
Q_DECLARE_METATYPE(vantrel::ClientProfileRecord)
Q_DECLARE_METATYPE(vantrel::ScriptDependencyStateRecord)
Q_DECLARE_METATYPE(vantrel::LocalLLMStateRecord)
