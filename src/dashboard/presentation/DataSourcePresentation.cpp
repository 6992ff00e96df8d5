/*
 * Turns a registry entry and the store's settings into the labelled rows and provider routes that
 * describe where a workflow's data comes from. workflowDataSourceSummary collects its rows through
 * RowList, so the order of its append calls sets both the order on screen and which of two rows
 * with the same label survives. providerRoutes reads the same entry and permissions but builds a
 * plain list without that check. Both reach the manifest through plugin(), which gives null for a
 * bundle without one, and fall back to fixed texts then.
 */
#include "dashboard/presentation/DataSourcePresentation.h"

#include <algorithm>
#include <string_view>

#include "core/base/Text.h"
#include "dashboard/store/GoogleUsage.h"

namespace vantrel {

namespace {

// Looked for as a substring of a step's query, so other text may stand around the reference.
constexpr std::string_view kSettingsGmailQueryReference = "settings.google_account.gmail_query";

// Rows keyed by label, in order of arrival; a later row with a label already present is dropped.
class RowList {
public:
    // The label is moved only after the search is over, because the lambda compares against it by
    // reference. Labels are compared exactly, so two that differ in case both stay.
    void append(std::string label, std::string value) {
        const bool present = std::any_of(rows_.begin(), rows_.end(),
                                         [&label](const DataSourceRow& row) { return row.label == label; });
        if (!present) rows_.push_back({std::move(label), std::move(value)});
    }
    void append(std::vector<DataSourceRow> rows) {
        // Each row goes through the single-row overload, so duplicates within the incoming list
        // are dropped as well as those of earlier rows.
        for (DataSourceRow& row : rows) append(std::move(row.label), std::move(row.value));
    }
    // Moves the rows out, so nothing may rely on the list's contents afterwards; call it last.
    std::vector<DataSourceRow> take() { return std::move(rows_); }

private:
    std::vector<DataSourceRow> rows_;
};

// The separator goes in front of each part but the first: "a" and "b" with ", " give "a, b", a
// single part comes back bare and no parts give an empty text.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += separator;
        text += parts[i];
    }
    return text;
}

// The pointer reaches into the entry, so it must not outlive the entry or a change of its
// manifest. Callers have to test for null.
const WorkflowPluginDefinition* plugin(const WorkflowRegistryEntry& entry) {
    return entry.bundle.manifest ? &entry.bundle.manifest->plugin : nullptr;
}

std::string sourceLabel(const WorkflowRegistryEntry& entry) {
    return entry.bundle.source == WorkflowSourceKind::installed ? "Installed Plugin" : "Built-in";
}

std::string authorLabel(const WorkflowRegistryEntry& entry) {
    const WorkflowPluginDefinition* definition = plugin(entry);
    // The tests run left to right, so the author is read only once both the manifest and the
    // author are known to exist.
    if (definition == nullptr || !definition->author || Text::isBlank(*definition->author)) return "Unknown";
    return *definition->author;
}

std::string networkLabel(std::int64_t networkStepCount, const std::vector<std::string>& permissions) {
    // Counted steps outrank the permissions, which are asked only when no step needs the network.
    // Two such steps give "2 step(s) require network" whatever the manifest declares.
    if (networkStepCount >= 1) return std::to_string(networkStepCount) + " step(s) require network";
    return permissionsRequireNetwork(permissions) ? "Required by manifest permissions" : "Not required";
}

std::string dataPathLabel(const std::vector<WorkflowFolderSettingPresentation>& folderSettings) {
    std::vector<std::string> lines;
    for (const WorkflowFolderSettingPresentation& setting : folderSettings) {
        // File settings are left to runtimeInputLines, which takes exactly the ones skipped here,
        // so a setting shows up in one of the two rows and not in both. Of the rest, whatever is
        // not an input folder is labelled as an output folder.
        if (setting.kind == WorkflowFolderKind::file) continue;
        const char* kindLabel = setting.kind == WorkflowFolderKind::input ? "Input Folder" : "Output Folder";
        lines.push_back(std::string(kindLabel) + ": " + setting.path);
    }
    return lines.empty() ? "None" : joined(lines, "\n");
}

// One line per input-file setting: "Receipt (.pdf, .png)", or the title alone when any file goes.
std::vector<std::string> runtimeInputLines(const std::vector<WorkflowFolderSettingPresentation>& folderSettings) {
    std::vector<std::string> lines;
    for (const WorkflowFolderSettingPresentation& setting : folderSettings) {
        if (setting.kind != WorkflowFolderKind::file) continue;
        std::string line = setting.title;
        if (!setting.allowedExtensions.empty()) {
            std::vector<std::string> dotted;
            // The dot is added here, so extensions are expected without one: "pdf" becomes ".pdf".
            for (const std::string& extension : setting.allowedExtensions) dotted.push_back("." + extension);
            line += " (" + joined(dotted, ", ") + ")";
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace

// Fields are listed by hand to leave the id out, so a field added to ProviderRoute must be added
// here too, or a change in it goes unnoticed.
bool sameRoute(const ProviderRoute& lhs, const ProviderRoute& rhs) {
    return lhs.role == rhs.role && lhs.provider == rhs.provider && lhs.note == rhs.note;
}

std::vector<DataSourceRow> profileSummaryRows(const std::optional<std::vector<std::string>>& keys,
                                              const ClientProfile& profile) {
    std::vector<DataSourceRow> rows;
    if (!keys) return rows;
    for (const std::string& key : *keys) {
        if (key == "client_name") {
            rows.push_back({"Client", profile.clientName});
        } else if (key == "approvers.owner") {
            rows.push_back({"Approver", profile.approvers.owner});
        } else if (key == "gmail.account") {
            // This label and "Search query" below are the same texts workflowDataSourceSummary
            // uses for its own Gmail rows. RowList relies on that to show each of them once;
            // renaming one side alone would show both rows.
            rows.push_back({"Gmail account", profile.gmail.account});
        } else if (key == "gmail.auth_method") {
            rows.push_back({"Gmail Auth", profile.gmail.authMethod});
        } else if (key == "gmail.search_query") {
            rows.push_back({"Search query", profile.gmail.searchQuery});
        } else if (key == "gmail.target_year_month") {
            rows.push_back({"Target Year-Month", profile.gmail.targetYearMonth.value_or("Current month")});
        } else if (key == "paths.receipts_root") {
            rows.push_back({"Receipts Root", profile.paths.receiptsRoot});
        } else if (key == "paths.folder_name_template") {
            rows.push_back({"Folder Template", profile.paths.folderNameTemplate});
        } else if (key == "monthly_llm_budget_usd") {
            rows.push_back({"Monthly LLM Budget", std::to_string(profile.monthlyLLMBudgetUSD) + " USD"});
        } else {
            // The key is part of the label so that several unknown keys stay apart. With one
            // shared label RowList would keep only the first of them.
            rows.push_back({"Profile: " + key, "Must be provided by client_profile.yml"});
        }
    }
    return rows;
}

// The first step that refers to the settings decides, and later steps are not looked at. The
// answer is the settings' query itself, without any text the step has around the reference.
std::string gmailQueryLabel(const FlowDefinition& flow, const PresentationContext& context) {
    for (const FlowStep& step : flow.steps) {
        if (!step.config) continue;
        const auto query = step.config->find("query");
        // The kind is tested before asString() is called, so a "query" written as a number or a
        // list is passed over like a missing one.
        if (query != step.config->end() && query->second.kind() == WorkflowValue::Kind::String &&
            query->second.asString().find(kSettingsGmailQueryReference) != std::string::npos) {
            return context.appSettings.googleAccount.gmailQuery;
        }
    }
    return context.clientProfile.clientProfile.gmail.searchQuery;
}

std::vector<DataSourceRow> workflowDataSourceSummary(const WorkflowRegistryEntry& entry,
                                                     const std::vector<WorkflowFolderSettingPresentation>& folderSettings,
                                                     std::int64_t networkStepCount,
                                                     const std::vector<std::string>& permissions,
                                                     const PresentationContext& context) {
    const FlowDefinition& flow = entry.document.flow;
    const WorkflowPluginDefinition* definition = plugin(entry);
    RowList rows;
    rows.append("Source", sourceLabel(entry));
    rows.append("Author", authorLabel(entry));
    rows.append("Entrypoint", definition != nullptr ? definition->entrypoint : "flow.yaml");
    // Profile rows go in ahead of the Google rows. A flow that lists "gmail.account" therefore
    // shows that row here, in the profile's place, and the later append with the same label has no
    // effect.
    rows.append(profileSummaryRows(flow.requiresProfileSchema, context.clientProfile.clientProfile));
    // Both rows depend on at least one Google service being found, so a workflow without any shows
    // no sign-in state either.
    if (const auto services = googleServiceLabels(flow, permissions); !services.empty()) {
        rows.append("Data sources", joined(services, " / "));
        rows.append("Google status", googleAuthorizationStatusLabel(context.appSettings));
    }
    if (workflowUsesGmail(flow, permissions)) {
        rows.append("Gmail account", context.clientProfile.clientProfile.gmail.account);
        rows.append("Search query", gmailQueryLabel(flow, context));
    }
    if (workflowUsesDrive(flow, permissions)) rows.append("Drive Query", context.appSettings.googleAccount.driveQuery);
    rows.append("Network", networkLabel(networkStepCount, permissions));
    rows.append("Data path settings", dataPathLabel(folderSettings));
    // Without file settings this row is left out altogether, unlike the data path row above, which
    // then says "None".
    if (const auto inputs = runtimeInputLines(folderSettings); !inputs.empty())
        rows.append("Run-time input", joined(inputs, "\n"));
    rows.append("Install path", entry.bundle.directoryURL.string());
    return rows.take();
}

std::vector<ProviderRoute> providerRoutes(const WorkflowRegistryEntry& entry, const std::vector<std::string>& permissions,
                                          const PresentationContext& context) {
    const FlowDefinition& flow = entry.document.flow;
    std::vector<ProviderRoute> routes;
    // The id is not named in these initializers, so its default member initializer runs and gives
    // each route a new random UUID.
    if (workflowUsesGmail(flow, permissions))
        routes.push_back({.role = "gmail source",
                          .provider = "Live Gmail API",
                          .note = googleAuthorizationRouteNote(context.appSettings)});
    if (workflowUsesDrive(flow, permissions))
        routes.push_back({.role = "drive source",
                          .provider = "Google Drive API",
                          .note = googleAuthorizationRouteNote(context.appSettings)});
    routes.push_back({.role = "source", .provider = sourceLabel(entry), .note = entry.bundle.directoryURL.string()});

    const WorkflowPluginDefinition* definition = plugin(entry);
    std::string manifestPermissions = definition != nullptr ? joined(definition->permissions, ", ") : "";
    // A missing manifest and a manifest without permissions both arrive here as an empty text, so
    // both read "none".
    if (Text::isBlank(manifestPermissions)) manifestPermissions = "none";
    routes.push_back({.role = "permissions", .provider = std::move(manifestPermissions), .note = "From manifest"});
    return routes;
}

}  // namespace vantrel
