/*
 * Checks the summary that joins a workflow entry with the current settings, installed runtimes,
 * run history and clock. One test walks a table of entries and store states to pin down status,
 * runnability and flags. Another fills in every input once and compares the nested parts with what
 * the separate builders return for the same context, so the summary must agree with them. The last
 * covers the runtime requirement texts and the check that reads them. State is always arranged
 * before the context is taken, and a fixed time zone and clock keep the schedule results
 * repeatable.
 */
#include "dashboard/presentation/FlowSummary.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "PresentationFixture.h"
#include "environment/ScopedTimeZone.h"
#include "support/TempDir.h"

namespace vantrel {

// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the namespace
// of the type and not in the unnamed one below. Without it a failed status comparison would print
// raw bytes instead of the label and colour.
void PrintTo(const FlowStatusSummary& status, std::ostream* out) {
    *out << "{\"" << status.label << "\", \"" << status.colorName << "\"}";
}

namespace {

using testing::flowFromYaml;
using testing::utc;

// The rest must supply the triggers and steps, indented by two spaces under the flow. The
// document's name differs from the manifest's display name, so a test can tell which of the two
// the summary picked.
FlowDefinition flowWith(const std::string& id, const std::string& rest) {
    return flowFromYaml("flow:\n  id: " + id + "\n  name: Document Name\n  version: \"2.1\"\n" + rest);
}

// The id "bundle-id" matches none of the flow ids used here, and the author is absent unless
// given. Parameters are ordered by how often the rows need them: permissions first, then runtimes.
WorkflowPluginManifest manifest(std::vector<std::string> permissions,
                                std::vector<PluginRuntimeRequirement> runtimes = {},
                                std::optional<std::string> author = std::nullopt) {
    WorkflowPluginManifest manifest;
    manifest.plugin.id = "bundle-id";
    manifest.plugin.version = "2.1";
    manifest.plugin.displayName = "Display Name";
    manifest.plugin.entrypoint = "flow.yaml";
    manifest.plugin.author = std::move(author);
    manifest.plugin.runtimeRequirements = std::move(runtimes);
    manifest.plugin.permissions = std::move(permissions);
    return manifest;
}

// Builds an entry without a manifest, so name, author, permissions and runtimes can come only from
// the document or from defaults.
WorkflowRegistryEntry bundled(FlowDefinition flow) {
    // Copied out first because the flow is moved in the same constructor call that uses the id,
    // and the order in which arguments are evaluated is not fixed.
    const std::string id = flow.id;
    return WorkflowRegistryEntry(WorkflowBundleReference(id, "2.1", WorkflowSourceKind::bundled, "/resources/" + id,
                                                         std::nullopt, true),
                                 WorkflowDocument{std::move(flow)});
}

// The counterpart with a manifest, which makes the summary removable and lets permissions and
// runtime requirements take effect.
WorkflowRegistryEntry installed(FlowDefinition flow, WorkflowPluginManifest pluginManifest) {
    // As in the bundled variant, the id is copied before the flow is moved from.
    const std::string id = flow.id;
    return WorkflowRegistryEntry(WorkflowBundleReference(id, "2.1", WorkflowSourceKind::installed, "/bundles/" + id,
                                                         std::move(pluginManifest), true),
                                 WorkflowDocument{std::move(flow)});
}

// Only the values that the statistics are checked against are parameters. The fixed 1.5 is the
// duration, so any set of these runs averages "1.5s".
AuditRun run(std::string flowID, std::string timestamp, std::string status, std::int64_t minutes, double cost) {
    return AuditRun(UUID::random(), std::move(flowID), "Recorded Name", std::move(timestamp), "Manual",
                    std::move(status), "done", minutes, cost, 1.5, {}, {}, std::nullopt);
}

// Fragments like this one end in a newline and carry their own indentation, so they can be joined
// with + behind the header that flowWith writes.
constexpr const char* kNoTriggers = "  triggers: []\n";
// A supported step type, so a flow made of it is runnable; the table shows that "Context-Prepare"
// in other letter case is not.
constexpr const char* kOneContextStep = "  steps:\n    - {id: prepare, name: Prepare, type: context-prepare}\n";

// Members are constructed in the order declared and destroyed in reverse, so the data root and the
// time zone are in force for the whole life of the presentation fixture.
class FlowSummaryTest : public ::testing::Test {
protected:
    testing::ScopedDataRoot dataRoot;
    testing::ScopedTimeZone zone{"Europe/Berlin"};
    testing::PresentationFixture fixture;

    // 09:30 UTC is 10:30 in Berlin in winter. A daily 08:00 run has already passed for that day,
    // so the next one is expected on the following day.
    void SetUp() override { fixture.clock.setWall(utc(2026, 12, 14, 9, 30)); }
};

// Shows which condition wins when several apply. A missing runtime hides an unsupported step type,
// and an unsupported type alone gives "Installed". Both block running, whereas "Auth needed" is
// also orange but leaves the workflow runnable.
TEST_F(FlowSummaryTest, StatusRunnabilityAndFlagsFollowTheWorkflowAndTheStoreState) {
    struct Row {
        const char* name;
        WorkflowRegistryEntry entry;
        // Called for every row without a check, so it must not be empty; rows with nothing to
        // change pass the do-nothing lambda.
        std::function<void(testing::PresentationFixture&)> arrange;
        FlowStatusSummary status;
        // Stated apart from the status because the two do not map onto each other: orange appears
        // with both true and false.
        bool isRunnable;
        // Optional, unlike arrange: rows that care only about status and runnability pass nullptr,
        // and the loop tests for that.
        std::function<void(const FlowSummary&)> check;
    };
    const auto nothing = [](testing::PresentationFixture&) {};
    // Asks for version 3.12, yet the dependency state records only whether Python is installed, so
    // the row with any Python installed gets past the runtime check.
    const PluginRuntimeRequirement python312{ScriptRuntime::python, "3.12"};
    // No such step type is supported, which is what makes these flows not runnable.
    const std::string mystery = "  steps:\n    - {id: odd, name: Odd, type: mystery-step}\n";
    // Contains no Gmail step despite its name. The need for Google sign-in in the mail rows comes
    // from the "gmail.readonly" permission alone, and the rows without that permission are simply
    // "Ready".
    const std::string gmailFlow = std::string(kNoTriggers) + kOneContextStep;

    const Row rows[] = {
        {"no manifest", bundled(flowWith("plain-v1", std::string("  description: Plain.\n") + kNoTriggers + kOneContextStep)),
         nothing, {"Ready", "green"}, true,
         [](const FlowSummary& s) {
             // Without a manifest the document's name is used; with one its display name takes
             // over, as the next test shows.
             EXPECT_EQ(s.name, "Document Name");
             EXPECT_EQ(s.description, "Plain.");
             // The summary leaves an unknown author empty; the "Unknown" text belongs to the
             // data-source rows.
             EXPECT_EQ(s.author, std::nullopt);
             EXPECT_TRUE(s.permissions.empty());
             EXPECT_TRUE(s.requiredRuntimes.empty());  // nothing installed, yet nothing missing
             EXPECT_EQ(s.source, WorkflowSourceKind::bundled);
             EXPECT_EQ(s.sourceLabel, "Built-in");
             EXPECT_FALSE(s.isRemovable);
             EXPECT_EQ(s.stepCountLabel, "1 steps");
         }},
        {"python missing and an unsupported type", installed(flowWith("py-v1", kNoTriggers + mystery), manifest({}, {python312})),
         nothing, {"Runtime missing", "orange"}, false,
         [](const FlowSummary& s) {
             // The text is the runtime name and the version joined by one space.
             EXPECT_EQ(s.requiredRuntimes, std::vector<std::string>{"python 3.12"});
             EXPECT_EQ(s.source, WorkflowSourceKind::installed);
             EXPECT_EQ(s.sourceLabel, "Installed Plugin");
             EXPECT_TRUE(s.isRemovable);
         }},
        {"python installed, any version, and an unsupported type",
         installed(flowWith("py-v1", kNoTriggers + mystery), manifest({}, {python312})),
         [](testing::PresentationFixture& f) { f.scriptDependencyState.pythonRuntimeInstalled = true; },
         {"Installed", "orange"}, false, nullptr},
        {"an unsupported type alone", bundled(flowWith("odd-v1", kNoTriggers + mystery)), nothing, {"Installed", "orange"},
         false, nullptr},
        {"a step type differing in case only",
         bundled(flowWith("case-v1", std::string(kNoTriggers) + "  steps:\n    - {id: s, name: S, type: Context-Prepare}\n")),
         nothing, {"Installed", "orange"}, false, nullptr},
        {"zero steps", bundled(flowWith("empty-v1", std::string(kNoTriggers) + "  steps: []\n")), nothing,
         {"Ready", "green"}, true,
         [](const FlowSummary& s) {
             // An empty step list is valid and still counts as runnable, since there is no
             // unsupported step in it.
             EXPECT_EQ(s.stepCountLabel, "0 steps");
             EXPECT_EQ(s.networkStepCount, 0);
             EXPECT_TRUE(s.steps.empty());
             EXPECT_FALSE(s.requiresNetwork);
         }},
        {"gmail permission, no account and a token of spaces",
         installed(flowWith("mail-v1", gmailFlow), manifest({"gmail.readonly"})),
         [](testing::PresentationFixture& f) { f.appSettings.gmailAccessToken = " \t "; }, {"Auth needed", "orange"},
         true, nullptr},
        {"gmail permission and a fallback token", installed(flowWith("mail-v1", gmailFlow), manifest({"gmail.readonly"})),
         [](testing::PresentationFixture& f) { f.appSettings.gmailAccessToken = "token"; }, {"Ready", "green"}, true,
         nullptr},
        {"gmail permission and a signed-in account",
         installed(flowWith("mail-v1", gmailFlow), manifest({"gmail.readonly"})),
         [](testing::PresentationFixture& f) { f.appSettings.googleAccount.connectedEmail = "me@example.com"; },
         {"Ready", "green"}, true, nullptr},
        {"no runs", bundled(flowWith("fresh-v1", gmailFlow)), nothing, {"Ready", "green"}, true,
         [](const FlowSummary& s) {
             // An empty history gives a placeholder text and zeros. The success rate and average
             // duration are the ones to watch, because dividing by the number of runs would mean
             // dividing by zero.
             EXPECT_EQ(s.lastRun, "Never run");
             EXPECT_EQ(s.totalCost, "$0.00");
             EXPECT_EQ(s.successRate, 0);
             EXPECT_EQ(s.successCount, 0);
             EXPECT_EQ(s.averageDuration, "0.0s");
             EXPECT_EQ(s.totalRuns, 0);
             EXPECT_EQ(s.totalMinutesSaved, 0);
             EXPECT_TRUE(s.recentRuns.empty());
         }},
        {"built-in without description", bundled(flowWith("bare-v1", gmailFlow)), nothing, {"Ready", "green"}, true,
         [](const FlowSummary& s) { EXPECT_EQ(s.description, "Installed workflow plugin"); }},
        {"network from a permission alone", installed(flowWith("net-v1", gmailFlow), manifest({"network.fetch"})),
         nothing, {"Ready", "green"}, true,
         [](const FlowSummary& s) {
             // The count covers steps only, while requiresNetwork is also true when a permission
             // asks for the network, so the two can differ.
             EXPECT_EQ(s.networkStepCount, 0);
             EXPECT_TRUE(s.requiresNetwork);
         }},
        {"network from a step",
         bundled(flowWith("step-net-v1", std::string(kNoTriggers) +
                                             "  steps:\n    - {id: a, name: A, type: script-run, capabilities: [Internet]}\n"
                                             "    - {id: b, name: B, type: script-run}\n")),
         nothing, {"Ready", "green"}, true,
         [](const FlowSummary& s) {
             // The capability "Internet" marks a step as using the network whatever its letter
             // case. The second step has no capabilities and is not counted, hence 1 out of 2.
             EXPECT_EQ(s.networkStepCount, 1);
             EXPECT_TRUE(s.requiresNetwork);
             EXPECT_EQ(s.stepCountLabel, "2 steps");
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::PresentationFixture& f = fixture;
        // Settings and runtimes go back to defaults before each row, since the rows share one
        // fixture and a token or installed Python would otherwise change the status of later rows.
        f.appSettings = AppSettings::defaults(BuiltInGoogleClient{});
        f.scriptDependencyState = ScriptDependencyState{};
        row.arrange(f);
        // The context is requested only after the row has arranged its state.
        const FlowSummary summary = makeFlowSummary(row.entry, f.context());
        EXPECT_EQ(summary.status, row.status);
        EXPECT_EQ(summary.isRunnable, row.isRunnable);
        if (row.check) row.check(summary);
    }
}

// Feeds distinct values through every source at once, so that a field filled from the wrong place
// shows up as a mismatch.
TEST_F(FlowSummaryTest, FieldsComeFromTheDocumentTheManifestTheHistoryAndTheBuilders) {
    // Each step serves one part of the summary: the search declares network use, the second has a
    // model role and the output step yields the single folder setting. The cron trigger supplies
    // the schedule.
    const FlowDefinition flow = flowFromYaml(R"(flow:
  id: receipts-to-folder-v1
  name: Document Name
  version: "3.0"
  triggers: [{type: schedule, cron: "0 8 * * *"}]
  llm_requirements:
    naming_proposal: {label: Naming}
  steps:
    - {id: search, name: Search, type: gmail-search, capabilities: [network]}
    - {id: name, name: Name, type: llm-generate-structured, config: {llm_role: naming_proposal}}
    - {id: out, name: Output, type: filesystem-output-folder, block: filesystem.output-folder@1.0.0}
)");
    // The bundle folder's identifier differs from the document's; the document's counts.
    const WorkflowRegistryEntry entry(
        WorkflowBundleReference("receipts-bundle", "3.0", WorkflowSourceKind::installed, "/bundles/receipts",
                                manifest({"gmail.readonly"}, {{ScriptRuntime::node, ""}}, "Vantrel Labs"), true),
        WorkflowDocument{flow});
    // The manifest requires Node and the flow needs Gmail, so the runtime and the account must
    // both be present for the status to reach "Ready".
    fixture.scriptDependencyState.nodeRuntimeInstalled = true;
    fixture.appSettings.googleAccount.connectedEmail = "me@example.com";
    // The run of "other-v1" has large values on purpose: had it been counted, the minutes would be
    // 114 and the cost $10.25.
    fixture.auditDocument.runs = {run("receipts-to-folder-v1", "2026-12-01 08:00", "Success", 10, 0.5),
                                  run("other-v1", "2026-12-13 08:00", "Success", 99, 9),
                                  run("receipts-to-folder-v1", "2026-12-02 08:00", "Failed", 5, 0.75)};
    const PresentationContext context = fixture.context();

    const FlowSummary summary = makeFlowSummary(entry, context);

    EXPECT_EQ(summary.id, "receipts-to-folder-v1");
    EXPECT_EQ(summary.name, "Display Name");
    EXPECT_EQ(summary.version, "3.0");
    EXPECT_EQ(summary.symbol, "doc.text");
    EXPECT_EQ(summary.status, (FlowStatusSummary{"Ready", "green"}));
    EXPECT_EQ(summary.author, "Vantrel Labs");
    // A version that is present but empty still adds the separating space, hence the trailing
    // blank.
    EXPECT_EQ(summary.requiredRuntimes, std::vector<std::string>{"node "});
    EXPECT_EQ(summary.permissions, std::vector<std::string>{"gmail.readonly"});

    // The most recent run counts even though it failed.
    EXPECT_EQ(summary.lastRun, "2026-12-02 08:00");
    EXPECT_EQ(summary.totalRuns, 2);
    // 10 + 5 minutes from the two matching runs; the cost is likewise 0.5 + 0.75.
    EXPECT_EQ(summary.totalMinutesSaved, 15);
    EXPECT_EQ(summary.totalCost, "$1.25");
    // One success in two runs, expressed in percent.
    EXPECT_EQ(summary.successRate, 50);
    EXPECT_EQ(summary.successCount, 1);
    EXPECT_EQ(summary.averageDuration, "1.5s");
    EXPECT_EQ(summary.recentRuns, runStats(context.runHistory, "receipts-to-folder-v1").recentRuns);

    // Comparing with the builder's own result checks the wiring, while the two literals below also
    // check the values.
    EXPECT_EQ(summary.schedule, schedulePresentation(&flow, std::nullopt, std::nullopt, context));
    EXPECT_EQ(summary.nextRun, "2026-12-15 08:00");
    EXPECT_EQ(summary.scheduleDescription, "Daily at 08:00");

    EXPECT_EQ(summary.stepCountLabel, "3 steps");
    ASSERT_EQ(summary.steps.size(), 3u);
    EXPECT_EQ(summary.steps[1], makeStepPresentation(flow.steps[1]));
    // Only the search step declares the network capability.
    EXPECT_EQ(summary.networkStepCount, 1);
    EXPECT_TRUE(summary.requiresNetwork);

    EXPECT_EQ(summary.folderSettings, workflowFolderSettings(flow, context.libraryPreferences));
    ASSERT_EQ(summary.folderSettings.size(), 1u);
    // The literal 1 is the network step count, and the folder settings and permissions are the
    // summary's own, so the rows must agree with the other fields shown beside them.
    EXPECT_EQ(summary.dataSourceSummary,
              workflowDataSourceSummary(entry, summary.folderSettings, 1, summary.permissions, context));
    // Routes get new ids on each build, so they are matched one by one with sameRoute instead of
    // comparing the vectors.
    const auto routes = providerRoutes(entry, summary.permissions, context);
    ASSERT_EQ(summary.routes.size(), routes.size());
    for (std::size_t index = 0; index < routes.size(); ++index) EXPECT_TRUE(sameRoute(summary.routes[index], routes[index]));
    EXPECT_EQ(summary.llmRequirements, llmRequirements(&flow, {}, context));
    ASSERT_EQ(summary.llmSteps.size(), 1u);
    EXPECT_EQ(summary.llmSteps, llmSteps(flow, context));

    EXPECT_EQ(summary.source, WorkflowSourceKind::installed);
    EXPECT_TRUE(summary.isRemovable);
    EXPECT_TRUE(summary.isRunnable);
}

// The text is the runtime name, followed by a space and the version exactly as written when a
// version is present. So no version gives "python", an empty one gives "python " and a padded one
// keeps its padding.
TEST(FlowSummaryRuntimes, RequirementTextsAndTheirInstalledCheck) {
    EXPECT_TRUE(formattedRuntimeRequirements(nullptr).empty());
    const WorkflowPluginManifest plugin = manifest({}, {{ScriptRuntime::python, std::nullopt},
                                                        {ScriptRuntime::node, "20"},
                                                        {ScriptRuntime::python, ""},
                                                        {ScriptRuntime::python, " >=3.11 "}});
    EXPECT_EQ(formattedRuntimeRequirements(&plugin),
              (std::vector<std::string>{"python", "node 20", "python ", "python  >=3.11 "}));

    // Node stays uninstalled, so the node texts must fail while every python text passes.
    ScriptDependencyState onlyPython;
    onlyPython.pythonRuntimeInstalled = true;
    const std::pair<const char*, bool> cases[] = {
        {"python", true}, {"python 2.7", true},  // any installed Python satisfies any version
        {"node 20", false}, {"node", false},     {"ruby 3", true},  // other texts count as installed
        {"Python", true},                                            // not "python": no check
    };
    for (const auto& [requirement, installed] : cases)
        EXPECT_EQ(isRuntimeRequirementInstalled(requirement, onlyPython), installed) << requirement;
}

}  // namespace
}  // namespace vantrel
