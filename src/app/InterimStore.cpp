/*
 * Loads the settings, the client profile and the workflow names on a worker thread and publishes
 * them on the GUI thread in one step. The constructor starts bootstrap(), whose task gathers its
 * results in a Loaded value and leaves the store's own state alone, so no lock is needed. A queued
 * call then hands that value to apply(), which updates the members and emits the signals. The
 * setters emit only when a value really changes.
 */
#include "app/InterimStore.h"

#include <exception>
#include <string>
#include <vector>

#include <QMetaObject>

#include "core/AppSupportPaths.h"
#include "core/ClientProfileStore.h"
#include "core/WorkflowRegistry.h"
#include "environment/AppSettingsStore.h"
#include "services/KeychainStore.h"

namespace vantrel {

// What the worker hands to the GUI thread. Empty settings mean that loading threw, and the store
// then keeps the defaults.
struct InterimStore::Loaded {
    std::optional<AppSettings> settings;
    std::vector<std::string> flowNames;
    std::vector<std::string> problems;
};

InterimStore::InterimStore(std::shared_ptr<SecretStoring> secrets, QObject* parent)
    : ShellStore(parent), secrets_(std::move(secrets)), settings_(AppSettings::defaults()) {
    workers_.setMaxThreadCount(1);
    bootstrap();
}

// The task captures `this`, so it has to end before the members are destroyed.
InterimStore::~InterimStore() { workers_.waitForDone(); }

void InterimStore::bootstrap() {
    auto secrets = secrets_;
    workers_.start([this, secrets] {
        Loaded loaded;
        try {
            AppSettingsStore store(secrets);
            auto outcome = store.loadWithOutcome();
            // Problems with the secret store do not throw: the settings are still used, and the
            // problems are reported beside them.
            loaded.settings = outcome.settings;
            for (auto& problem : outcome.secretStoreProblems) loaded.problems.push_back(std::move(problem));
        } catch (const std::exception& error) {
            loaded.problems.push_back(std::string("Failed to load settings: ") + error.what());
        }
        const ResourceBundle bundle = VantrelResources::bundle();
        // Each step has its own try block, so a failure here still lets the workflows be listed.
        try {
            ClientProfileStore().loadOrCreateDefault(bundle);
        } catch (const std::exception& error) {
            loaded.problems.push_back(std::string("Failed to load the client profile: ") + error.what());
        }
        try {
            const WorkflowListing listing = WorkflowRegistry().availableEntries(bundle);
            for (const auto& entry : listing.entries) loaded.flowNames.push_back(entry.document.flow.name);
        } catch (const std::exception& error) {
            loaded.problems.push_back(std::string("Failed to list workflows: ") + error.what());
        }
        // Queued to the GUI thread; dropped when the store is gone by then.
        QMetaObject::invokeMethod(this, [this, loaded = std::move(loaded)] { apply(loaded); }, Qt::QueuedConnection);
    });
}

void InterimStore::apply(const Loaded& loaded) {
    // Read before the settings are replaced, to tell below whether the loaded value differs.
    const bool menuBarBefore = settings_.showMenuBar;
    if (loaded.settings) settings_ = *loaded.settings;
    flowNames_.clear();
    for (const auto& name : loaded.flowNames) flowNames_.append(QString::fromStdString(name));
    // Only the first problem is shown, in loading order: one from the settings hides one from the
    // workflow list.
    if (!loaded.problems.empty()) setLastErrorMessage(QString::fromStdString(loaded.problems.front()));
    // Set before the signals, so that a slot asking isBootstrapped() already gets true.
    bootstrapped_ = true;
    emit flowsChanged();
    if (settings_.showMenuBar != menuBarBefore) emit showMenuBarChanged();
    emit bootstrapFinished();
}

void InterimStore::setShowMenuBar(bool show) {
    if (settings_.showMenuBar == show) return;
    settings_.showMenuBar = show;
    emit showMenuBarChanged();
}

void InterimStore::setSelection(const QString& selection) {
    if (selection_ == selection) return;
    selection_ = selection;
    emit selectionChanged();
}

void InterimStore::setLastErrorMessage(const QString& message) {
    if (lastErrorMessage_ == message) return;
    lastErrorMessage_ = message;
    emit lastErrorMessageChanged();
}

}  // namespace vantrel
