/*
 * Turns settings and status values into the texts and flags the settings page shows. Most wording
 * comes from presentation functions that work on std::string, so the methods convert their QString
 * arguments, call one of those and wrap the result as a QString, a variant map or a gadget record.
 * The connection row, the Ollama advice and the Google footnote are worded here instead. Nothing
 * is kept between calls: texts that name the data folder work it out afresh through
 * displayedDataRoot.
 */
#include "app/screens/SettingsPageSupport.h"

#include <cstdlib>

#include <QVariantMap>

#include "core/base/AppSupportPaths.h"
#include "dashboard/presentation/QtText.h"
#include "dashboard/presentation/SettingsPagePresentation.h"
#include "environment/LocalLLMInstaller.h"
#include "services/GoogleOAuthClient.h"

namespace vantrel {

// Bound as a CONSTANT property, so QML gets no change signal: the list has to stay the same while
// the page lives.
QVariantList SettingsPageSupport::modelOptions() const {
    QVariantList options;
    for (const LocalLLMModelOption& option : LocalLLMInstaller::modelOptions()) {
        // QML looks these values up by key, so a key renamed here yields undefined there and not a
        // compile error.
        options.append(QVariantMap{{QStringLiteral("id"), qtText(option.id)},
                                   {QStringLiteral("title"), qtText(option.title)},
                                   {QStringLiteral("detail"), qtText(option.detail)},
                                   {QStringLiteral("text"), qtText(SettingsPagePresentation::modelOptionText(option))}});
    }
    return options;
}

LocalLLMSetupCardRecord SettingsPageSupport::localLLMSetupCard(const LocalLLMStateRecord& state) const {
    return LocalLLMSetupCardRecord(makeLocalLLMSetupCardPresentation(state.value));
}

ManagedRuntimeCardRecord SettingsPageSupport::managedRuntimeCard(const QString& title, const QString& version,
                                                                 bool runtimeInstalled, bool installingRuntime) const {
    return ManagedRuntimeCardRecord(makeManagedRuntimeCardPresentation(
        title.toStdString(), version.toStdString(), runtimeInstalled, installingRuntime, displayedDataRoot()));
}

QString SettingsPageSupport::localLLMAdvancedStatusText(const QString& lastActionLog) const {
    return qtText(SettingsPagePresentation::localLLMAdvancedStatusText(lastActionLog.toStdString()));
}

QString SettingsPageSupport::localLLMRoute(const QString& model) const {
    return qtText(SettingsPagePresentation::localLLMRoute(model.toStdString()));
}

QString SettingsPageSupport::localLLMSectionSubtitle() const {
    return qtText(SettingsPagePresentation::localLLMSectionSubtitle(displayedDataRoot()));
}

QString SettingsPageSupport::localDataCaption() const {
    return qtText(SettingsPagePresentation::localDataCaption(displayedDataRoot()));
}

QVariantMap SettingsPageSupport::connectionRow(const OllamaConnectionStatus& status) const {
    using State = OllamaConnectionStatus::State;
    const State state = status.state();
    const QString unverified = QStringLiteral("Unverified");
    const QString checkingBadge = QStringLiteral("Checking\u2026");
    const QString connected = QStringLiteral("Connected");
    const QString unreachable = QStringLiteral("Unreachable");
    const QString verifyLabel = QStringLiteral("Verify connection");
    const QString checkingLabel = QStringLiteral("Checking\u2026");
    // Unverified is the fallback, kept for a state that none of the three tests below matches. The
    // tests exclude one another, so their order does not matter.
    QString badge = unverified;
    if (state == State::checking) badge = checkingBadge;
    if (state == State::connected) badge = connected;
    if (state == State::failed) badge = unreachable;
    // One flag drives both the button's label and whether it is enabled, so the two cannot
    // disagree. While checking, the row has badge "Checking…", label "Checking…" and a disabled
    // button; after a failure it has "Unreachable", "Verify connection" and an enabled one.
    const bool checking = state == State::checking;
    return {{QStringLiteral("badge"), badge},
            {QStringLiteral("buttonLabel"), checking ? checkingLabel : verifyLabel},
            // Every badge and label the row can show: it keeps room for the widest, so that its
            // field does not change width with the status.
            {QStringLiteral("badges"), QStringList{unverified, checkingBadge, connected, unreachable}},
            {QStringLiteral("buttonLabels"), QStringList{verifyLabel, checkingLabel}},
            {QStringLiteral("buttonEnabled"), !checking},
            {QStringLiteral("failed"), state == State::failed},
            {QStringLiteral("connected"), state == State::connected},
            {QStringLiteral("message"), status.messageText()}};
}

QString SettingsPageSupport::ollamaQuickFixLine(const QString& typedURL) const {
    // The address is appended and not put through a placeholder, so percent sequences in it, such
    // as %20, stay as typed.
    return QStringLiteral("Quick fix: open Local LLM and tap \"Enable local AI\" so Vantrel launches the service from "
                          "its own local-llm/models \u2014 or confirm your existing Ollama service is running at ") +
           typedURL + QStringLiteral(".");
}

QString SettingsPageSupport::googleRedirectFootnote() const {
    // Only %1 is replaced, by the port constant of the sign-in client, so the note follows that
    // constant; "<port>" is literal text for the reader.
    return QStringLiteral("Google recommends desktop apps use the system browser plus loopback redirect "
                          "`http://127.0.0.1:<port>`. This app uses `http://127.0.0.1:%1` and PKCE; if Google still "
                          "requires a client secret, the value you entered is sent too.")
        .arg(GoogleOAuthClient::applicationCallbackPort);
}

std::string SettingsPageSupport::displayedDataRoot() {
    // Null when HOME is unset. It is passed on as an empty string below, because a string must not
    // be built from a null pointer.
    const char* home = std::getenv("HOME");
    // Only a filesystem error leads to the fixed text; another exception would leave this function
    // and reach its callers.
    try {
        return SettingsPagePresentation::displayedFolder(AppSupportPaths::resolvedAppSupportDirectory(),
                                                         home != nullptr ? home : "");
    } catch (const std::filesystem::filesystem_error&) {
        // Without a home folder the root cannot be named; the usual place is the honest guess.
        return "~/.local/share/Vantrel";
    }
}

}  // namespace vantrel
