// Loading the stored documents and deriving what the screens show from them.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/audit/AuditLogStore.h"
#include "core/base/AppSupportPaths.h"
#include "core/profile/ClientProfileStore.h"
#include "core/workflow/WorkflowRegistry.h"
#include "dashboard/presentation/FlowSummary.h"
#include "dashboard/presentation/PresentationContext.h"
#include "dashboard/presentation/RunHistory.h"
#include "dashboard/store/DashboardStore.h"
#include "environment/AppSettingsStore.h"
#include "environment/FlowLibraryPreferencesStore.h"
#include "environment/LoginItem.h"
#include "runtime/RunSupport.h"
#include "runtime/steps/FileWriteStep.h"

namespace vantrel {

namespace {

const std::string kBootstrapSlot = "bootstrap";

struct LoadedAppSettings {
    AppSettings settings;
    std::vector<std::string> problems;
    bool damaged = false;
    bool secretStoreReachable = true;
};

// A document read on its own: its value, or why its file could not be read (the file is then
// left as it is).
template <class Document>
struct LoadedDocument {
    std::optional<Document> document;
    std::string problem;
};

struct LoadedAuditLog {
    RunHistory history;
    std::optional<std::string> legacyImportProblem;
};

// Names the damaged file, so the user knows which one to look at.
std::string damagedFileProblem(const std::filesystem::path& file, const std::exception_ptr& error) {
    return "Could not load " + file.string() + " (it is left as it is): " + describeError(error);
}

template <class Document, class Load>
LoadedDocument<Document> loadDocument(const std::filesystem::path& file, Load load) {
    try {
        return {load(), {}};
    } catch (...) {
        return {std::nullopt, damagedFileProblem(file, std::current_exception())};
    }
}

// Runs killed with the application leave their staging folders, and filings killed midway
// leave hidden temporary copies in their target folders. At start no run is live or paused at its
// gate yet (a paused run does not outlive the process), so every staging folder goes except one
// holding a recorded run's output; the temporaries go from every folder a run filed into or the
// user chose, when they are a minute old and no filing holds them.
void removeRunLeftovers(const std::vector<std::string>& recordedOutputFolders,
                        std::set<std::filesystem::path> filingFolders) {
    std::set<std::filesystem::path> outputFolders;
    for (const std::string& folder : recordedOutputFolders) {
        outputFolders.emplace(folder);
        filingFolders.emplace(folder);
    }
    removeLeftoverStagingDirectories({outputFolders.begin(), outputFolders.end()});
    for (const auto& folder : filingFolders) removeStaleFilingTemporaries(folder);
}

std::set<std::filesystem::path> chosenFolders(const FlowLibraryPreferencesDocument& preferences) {
    std::set<std::filesystem::path> folders;
    for (const auto& [flowID, settings] : preferences.folderPreferences) {
        for (const auto& [key, preference] : settings) {
            if (!preference.path.empty()) folders.emplace(preference.path);
        }
    }
    return folders;
}

}  // namespace

void DashboardStore::bootstrap() {
    bootstrapProblems_.clear();
    loadAppSettings(beginAction(kBootstrapSlot));
}

// Each document loads on its own: one that cannot be read leaves its defaults on screen and its
// file untouched, and the others load as usual.
void DashboardStore::loadAppSettings(const ActionTicket& ticket) {
    runAsync(
        ticket,
        [store = services_.appSettingsStore, loginItem = services_.loginItemService] {
            auto outcome = store->loadWithOutcome();
            LoadedAppSettings loaded{std::move(outcome.settings), std::move(outcome.secretStoreProblems), false,
                                     outcome.secretStoreReachable};
            if (outcome.damage) {
                loaded.damaged = true;
                loaded.problems.insert(loaded.problems.begin(),
                                       damagedFileProblem(AppSupportPaths::appSettingsURL(), outcome.damage));
            }
            // At the very first start the login item follows the default switch, so the settings
            // screen never shows a launch-at-login that is not so.
            if (outcome.createdFile && loginItem) {
                try {
                    AppSystemIntegration::registerAtFirstStart(loaded.settings.launchAtLogin, *loginItem);
                } catch (const std::exception& error) {
                    loaded.problems.push_back(std::string("Failed to configure launch-at-login: ") + error.what());
                }
            }
            return loaded;
        },
        [this, ticket](StoreOutcome<LoadedAppSettings> outcome) {
            if (outcome.failed()) return stopBootstrap(outcome.error);
            LoadedAppSettings& loaded = *outcome.value;
            setAppSettings(loaded.settings);
            setSecretStoreReachable(loaded.secretStoreReachable);
            // The flag follows what the settings hold now; the file keeps what it says.
            AppSettings recomputed = appSettings_;
            recomputed.gmailAuthorized = isGoogleAuthorizationConfigured(recomputed);
            setAppSettings(std::move(recomputed));
            unloadedAppSettings_.reset();
            if (loaded.damaged) {
                // Nothing on disk is known: the login item is left alone, and the file is not
                // written until the user changes the settings.
                unloadedAppSettings_ = appSettings_;
            } else {
                savedAppSettings_ = appSettings_;
                settingsSaver_->setWrittenSettings(appSettings_);
            }
            bootstrapProblems_.insert(bootstrapProblems_.end(), loaded.problems.begin(), loaded.problems.end());
            loadClientProfile(ticket);
        });
}

void DashboardStore::loadClientProfile(const ActionTicket& ticket) {
    runAsync(
        ticket,
        [store = services_.clientProfileStore, resources = services_.resources] {
            return loadDocument<ClientProfileDocument>(AppSupportPaths::clientProfileURL(),
                                                       [&] { return store->loadOrCreateDefault(resources); });
        },
        [this, ticket](StoreOutcome<LoadedDocument<ClientProfileDocument>> outcome) {
            if (outcome.failed()) return stopBootstrap(outcome.error);
            unloadedClientProfile_.reset();
            if (outcome.value->document) {
                setClientProfile(std::move(*outcome.value->document));
            } else {
                setClientProfile(builtInDefaultClientProfile());
                unloadedClientProfile_ = clientProfile_;
                bootstrapProblems_.push_back(std::move(outcome.value->problem));
            }
            loadFlowLibraryPreferences(ticket);
        });
}

void DashboardStore::loadFlowLibraryPreferences(const ActionTicket& ticket) {
    runAsync(
        ticket,
        [store = services_.flowLibraryPreferencesStore] {
            return loadDocument<FlowLibraryPreferencesDocument>(AppSupportPaths::flowLibraryPreferencesURL(),
                                                                [&] { return store->load(); });
        },
        [this, ticket](StoreOutcome<LoadedDocument<FlowLibraryPreferencesDocument>> outcome) {
            if (outcome.failed()) return stopBootstrap(outcome.error);
            flowLibraryPreferencesUnloaded_ = !outcome.value->document;
            if (outcome.value->document) {
                flowLibraryPreferences_ = std::move(*outcome.value->document);
            } else {
                flowLibraryPreferences_ = FlowLibraryPreferencesDocument::defaults();
                bootstrapProblems_.push_back(std::move(outcome.value->problem));
            }
            loadAuditLog(ticket);
        });
}

void DashboardStore::loadAuditLog(const ActionTicket& ticket) {
    // Only at the application's start: a later reload (after a reset) may meet live runs.
    const bool sweepLeftovers = !leftoversSwept_;
    leftoversSwept_ = true;
    runAsync(
        ticket,
        [store = services_.auditStore, sweepLeftovers, folders = chosenFolders(flowLibraryPreferences_)] {
            // One pass of counts and sums; only the newest runs are read whole.
            LoadedAuditLog loaded;
            RunHistory& history = loaded.history;
            store->readFigures([&history](const AuditRunFigures& figures) { history.count(figures); },
                               [&history] { return history.wantedRows(); },
                               [&history](std::int64_t rowID, AuditRun run) { history.fill(rowID, std::move(run)); });
            loaded.legacyImportProblem = store->takeLegacyImportProblem();
            if (sweepLeftovers) removeRunLeftovers(store->outputFolders(), folders);
            return loaded;
        },
        [this](StoreOutcome<LoadedAuditLog> outcome) {
            if (outcome.failed()) return stopBootstrap(outcome.error);
            runHistory_ = std::move(outcome.value->history);
            runHistoryReplaced_ = true;
            if (outcome.value->legacyImportProblem) bootstrapProblems_.push_back(*outcome.value->legacyImportProblem);
            reportProblems(bootstrapProblems_);
            refreshDerivedState();
            refreshStartupDiagnostics();
            emit bootstrapFinished(true);
        });
}

void DashboardStore::stopBootstrap(const std::exception_ptr& error) {
    bootstrapProblems_.push_back(describeError(error));
    reportProblems(bootstrapProblems_);
    refreshDerivedState();
    emit bootstrapFinished(false);
}

void DashboardStore::reportProblems(const std::vector<std::string>& problems) {
    if (problems.empty()) return;
    std::string line;
    for (const auto& problem : problems) {
        if (!line.empty()) line += " ";
        line += problem;
    }
    setLastErrorMessage(std::move(line));
}

// ---- Derived state.

void DashboardStore::refreshDerivedState() {
    WorkflowListing listing;
    bool listed = true;
    try {
        listing = services_.workflowRegistry->availableEntries(services_.resources);
    } catch (const std::exception& error) {
        // Nothing is listed, and the library document stays as it is: normalising it against no
        // workflows would drop every folder entry, schedule and folder choice on the next save.
        listed = false;
        qWarning("[quarix] Listing the workflows failed: %s", error.what());
    }

    const PresentationContext context{appSettings_,          clientProfile_, scriptDependencyState_,
                                      flowLibraryPreferences_, runHistory_,  *services_.clock};
    std::vector<FlowSummary> summaries;
    summaries.reserve(listing.entries.size());
    std::unordered_set<std::string> listedIDs;
    for (const auto& entry : listing.entries) {
        // One summary per identifier: the first listed entry wins.
        if (!listedIDs.insert(entry.bundle.flowID).second) continue;
        summaries.push_back(makeFlowSummary(entry, context));
    }

    std::vector<WorkflowLoadFailureRecord> failures;
    for (const auto& failure : listing.failures) failures.push_back({failure.bundle.flowID, failure.message});

    if (listed) {
        // A bundle that fails to load is still installed: it keeps its place, schedule and folders.
        std::vector<std::string> availableIDs;
        availableIDs.reserve(summaries.size() + failures.size());
        for (const auto& summary : summaries) availableIDs.push_back(summary.id);
        for (const auto& failure : failures) {
            if (listedIDs.insert(failure.flowID).second) availableIDs.push_back(failure.flowID);
        }
        flowLibraryPreferences_ = flowLibraryPreferences_.normalized(availableIDs);
    }
    publishDerivedState(std::move(summaries), std::move(failures), runHistory_);
}

void DashboardStore::publishDerivedState(std::vector<FlowSummary> summaries,
                                         std::vector<WorkflowLoadFailureRecord> failures,
                                         const RunHistory& history) {
    std::unordered_map<std::string, const FlowSummary*> byID;
    byID.reserve(summaries.size());
    for (const auto& summary : summaries) byID.emplace(summary.id, &summary);
    const auto summariesOf = [&](const std::vector<std::string>& flowIDs) {
        std::vector<FlowSummary> found;
        for (const auto& flowID : flowIDs) {
            if (const auto it = byID.find(flowID); it != byID.end()) found.push_back(*it->second);
        }
        return found;
    };

    std::vector<FlowFolderSection> sections;
    sections.reserve(flowLibraryPreferences_.folders.size() + 1);
    for (const auto& folder : flowLibraryPreferences_.folders) {
        sections.push_back({folder.id.text(), folder.id, folder.name, summariesOf(folder.flowIDs), false});
    }
    if (auto uncategorized = summariesOf(flowLibraryPreferences_.uncategorizedFlowIDs); !uncategorized.empty()) {
        sections.push_back({std::string(kUncategorizedSectionID), std::nullopt,
                            std::string(kUncategorizedSectionName), std::move(uncategorized), true});
    }

    std::vector<FlowSummary> libraryOrder;
    libraryOrder.reserve(summaries.size());
    for (const auto& section : sections) libraryOrder.insert(libraryOrder.end(), section.flows.begin(), section.flows.end());

    // The sections' cards read their workflows from the flow list: a card made for a new workflow
    // must find it there, and a removed workflow's card must be gone before anyone hears that the
    // list changed. So the flows are replaced first and the changes announced once both are.
    const bool flowsReplaced = flows_->replaceRows(std::move(libraryOrder));
    if (flowFolderSections_->replaceRows(std::move(sections))) emit flowFolderSectionsChanged();
    if (flowsReplaced) {
        emit flowsChanged();
        emit selectedFlowChanged();
    }
    const bool entriesChanged = auditEntries_->replaceRows(vantrel::auditEntries(history));
    if (entriesChanged || runHistoryReplaced_) emit auditEntriesChanged();
    runHistoryReplaced_ = false;
    if (workflowLoadFailures_ != failures) {
        workflowLoadFailures_ = std::move(failures);
        emit workflowLoadFailuresChanged();
    }
}

void DashboardStore::publishRecordedRun(const std::string& flowID) {
    // The workflow's figures change, nothing else of its summary: patch that one row (and its
    // copy in the library section that shows it) instead of listing every workflow again.
    const RunStats stats = runStats(runHistory_, flowID);
    if (const FlowSummary* current = flows_->find(flowID)) {
        FlowSummary summary = *current;
        applyRunStats(summary, stats);
        if (flows_->upsertRow(std::move(summary))) {
            emit flowsChanged();
            emit selectedFlowChanged();
        }
    }
    bool sectionsChanged = false;
    for (const FlowFolderSection& current : flowFolderSections()) {
        const auto flow = std::find_if(current.flows.begin(), current.flows.end(),
                                       [&](const FlowSummary& summary) { return summary.id == flowID; });
        if (flow == current.flows.end()) continue;
        FlowFolderSection section = current;
        applyRunStats(section.flows[static_cast<std::size_t>(flow - current.flows.begin())], stats);
        sectionsChanged |= flowFolderSections_->upsertRow(std::move(section));
        break;
    }
    if (sectionsChanged) emit flowFolderSectionsChanged();
    auditEntries_->replaceRows(vantrel::auditEntries(runHistory_));
    // The totals and the audit page follow every recorded run, even one too old to be listed here.
    emit auditEntriesChanged();
}

}  // namespace vantrel
