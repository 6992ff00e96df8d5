/*
 * Turns the settings page's presentation rules into values that Qt code can use. Each method
 * converts its arguments to standard strings where needed, calls a presentation function and
 * converts or wraps the result; nothing is stored between calls. The texts that mention the data
 * folder get it from displayedDataRoot(), which works it out anew each time.
 */
#include "app/SettingsPageSupport.h"

#include <cstdlib>

#include <QVariantMap>

#include "core/AppSupportPaths.h"
#include "dashboard/SettingsPagePresentation.h"
#include "environment/LocalLLMInstaller.h"

namespace vantrel {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

}  // namespace

// One map per model, in the installer's order, with the keys "id", "title", "detail" and "text"; a
// reader that uses these names must change with them.
QVariantList SettingsPageSupport::modelOptions() const {
    QVariantList options;
    for (const LocalLLMModelOption& option : LocalLLMInstaller::modelOptions()) {
        options.append(QVariantMap{{QStringLiteral("id"), text(option.id)},
                                   {QStringLiteral("title"), text(option.title)},
                                   {QStringLiteral("detail"), text(option.detail)},
                                   {QStringLiteral("text"), text(SettingsPagePresentation::modelOptionText(option))}});
    }
    return options;
}

// Unwraps the state record, builds the card from the plain value and wraps the card in a record
// again.
LocalLLMSetupCardRecord SettingsPageSupport::localLLMSetupCard(const LocalLLMStateRecord& state) const {
    return LocalLLMSetupCardRecord(makeLocalLLMSetupCardPresentation(state.value));
}

ManagedRuntimeCardRecord SettingsPageSupport::managedRuntimeCard(const QString& title, const QString& version,
                                                                 bool runtimeInstalled, bool installingRuntime) const {
    return ManagedRuntimeCardRecord(makeManagedRuntimeCardPresentation(
        title.toStdString(), version.toStdString(), runtimeInstalled, installingRuntime, displayedDataRoot()));
}

QString SettingsPageSupport::localLLMAdvancedStatusText(const QString& lastActionLog) const {
    return text(SettingsPagePresentation::localLLMAdvancedStatusText(lastActionLog.toStdString()));
}

QString SettingsPageSupport::localLLMRoute(const QString& model) const {
    return text(SettingsPagePresentation::localLLMRoute(model.toStdString()));
}

QString SettingsPageSupport::localLLMSectionSubtitle() const {
    return text(SettingsPagePresentation::localLLMSectionSubtitle(displayedDataRoot()));
}

// The data folder as the page's texts name it. A filesystem error is caught here, so a folder that
// cannot be resolved does not keep the card or the subtitle from being built.
std::string SettingsPageSupport::displayedDataRoot() {
    const char* home = std::getenv("HOME");
    try {
        // getenv gives a null pointer when HOME is unset, and an empty string is passed in its
        // place.
        return SettingsPagePresentation::displayedFolder(AppSupportPaths::resolvedAppSupportDirectory(),
                                                         home != nullptr ? home : "");
    } catch (const std::filesystem::filesystem_error&) {
        // Without a home folder the root cannot be named; the usual place is the honest guess.
        return "~/.local/share/Vantrel";
    }
}

}  // namespace vantrel
