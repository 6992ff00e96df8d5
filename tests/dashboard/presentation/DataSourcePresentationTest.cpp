/*
 * Checks how a workflow entry, its folder settings and permissions, the client profile and the app
 * settings become labelled summary rows and provider routes. Small helpers build a flow from YAML
 * text, wrap it in a registry entry and strip routes down to comparable text. The table test
 * resets the shared app settings for each case, applies that case's change, takes a context and
 * then builds rows and routes from the same entry and permissions. Further tests cover route
 * identity, profile rows, and the predicates that decide whether a flow or its permissions involve
 * Google, Gmail, Drive or the network.
 */
#include "dashboard/presentation/DataSourcePresentation.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "PresentationFixture.h"
#include "dashboard/store/GoogleUsage.h"

namespace vantrel {
namespace {

using testing::flowFromYaml;
using Rows = std::vector<DataSourceRow>;
using RouteText = std::tuple<std::string, std::string, std::string>;  // role, provider, note

// Expected twice per entry: as the value of the "Install path" row and as the note of the "source"
// route.
constexpr const char* kBundleFolder = "/bundles/wf";
// The Gmail route carries this note when neither a connected address nor a fallback token is
// present, and blank values count as not present.
constexpr const char* kNoGoogleNote = "Connect a Google account in Settings or paste a fallback token";

// The pieces are pasted into YAML, so indentation matters: extra is either empty or whole lines
// indented by two spaces and ending in a newline, and steps holds list items indented by four.
// Extra lands between the triggers and the steps, as a sibling of both.
FlowDefinition flowWith(const std::string& extra, const std::string& steps) {
    return flowFromYaml("flow:\n  id: wf\n  name: WF\n  version: \"1\"\n  triggers: []\n" + extra + "  steps:\n" + steps);
}

// The author is passed on unchanged, so a case can hand in "  " and see it reported as "Unknown".
// The entrypoint differs from the "flow.yaml" expected without a manifest, which lets the
// Entrypoint row show where its text came from.
WorkflowPluginManifest manifest(std::optional<std::string> author, std::vector<std::string> permissions) {
    WorkflowPluginManifest manifest;
    manifest.plugin.id = "wf";
    manifest.plugin.version = "1";
    manifest.plugin.displayName = "WF";
    manifest.plugin.entrypoint = "workflow/flow.yaml";
    manifest.plugin.author = std::move(author);
    manifest.plugin.permissions = std::move(permissions);
    return manifest;
}

// The source kind follows from the manifest: with one the entry is installed, without one it is
// bundled. A case therefore selects "Installed Plugin" or "Built-in" just by giving or omitting a
// manifest.
WorkflowRegistryEntry entryFor(FlowDefinition flow, std::optional<WorkflowPluginManifest> pluginManifest) {
    const auto source = pluginManifest ? WorkflowSourceKind::installed : WorkflowSourceKind::bundled;
    return WorkflowRegistryEntry(WorkflowBundleReference("wf", "1", source, kBundleFolder, std::move(pluginManifest), true),
                                 WorkflowDocument{std::move(flow)});
}

// An entry without a manifest yields an empty list, the same as a manifest that lists nothing, and
// the permissions route then reads "none".
std::vector<std::string> permissionsOf(const WorkflowRegistryEntry& entry) {
    return entry.bundle.manifest ? entry.bundle.manifest->plugin.permissions : std::vector<std::string>{};
}

// Leaves out the route id, which is new on every build; comparing whole routes with fixed
// expectations could not succeed.
std::vector<RouteText> routeTexts(const std::vector<ProviderRoute>& routes) {
    std::vector<RouteText> texts;
    for (const auto& route : routes) texts.emplace_back(route.role, route.provider, route.note);
    return texts;
}

// Extensions matter to the expected text for file settings, where {"pdf", "png"} shows as "(.pdf,
// .png)". The output folder in the table is given one as well, to show that it does not appear
// there.
WorkflowFolderSettingPresentation setting(WorkflowFolderKind kind, std::string title, std::string path,
                                          std::vector<std::string> extensions = {}) {
    WorkflowFolderSettingPresentation setting;
    setting.kind = kind;
    setting.title = std::move(title);
    setting.path = std::move(path);
    setting.allowedExtensions = std::move(extensions);
    return setting;
}

// GoogleTest constructs a new object of this class for each test, so changes to the fixture cannot
// leak from one test to another. Within a table loop they can, which is why the loop resets the
// app settings itself.
class DataSourcePresentationTest : public ::testing::Test {
protected:
    // The profile's search query and the settings' Gmail query are deliberately different texts,
    // so the "Search query" row reveals which of the two was used.
    DataSourcePresentationTest() {
        auto& profile = fixture.clientProfile.clientProfile;
        profile.clientName = "Acme Ltd";
        profile.gmail.account = "books@acme.test";
        profile.gmail.searchQuery = "from:receipts";
        fixture.appSettings.googleAccount.gmailQuery = "newer_than:7d";
    }

    // Holds the mutable profile and settings from which the tests obtain their context.
    testing::PresentationFixture fixture;
};

// Rows and routes are compared as whole vectors, so their order is part of the expectation, not
// just their content.
TEST_F(DataSourcePresentationTest, SummaryRowsAndRoutes) {
    // The folder settings and the network step count are inputs in their own right and are not
    // derived from the flow. One case can thus pass a count of 2 with a flow that has a single
    // step.
    struct Case {
        const char* name;
        FlowDefinition flow;
        std::optional<WorkflowPluginManifest> manifest;
        // Runs after the settings have been reset to defaults. It must hold a callable, because
        // the loop calls it unchecked and an empty std::function throws.
        std::function<void(AppSettings&)> settings;
        std::vector<WorkflowFolderSettingPresentation> folderSettings;
        std::int64_t networkStepCount;
        Rows rows;
        std::vector<RouteText> routes;
    };
    // Stands in for "no settings change" so that the unchecked call in the loop has something to
    // run.
    const auto noChange = [](AppSettings&) {};
    // What an entry without a manifest starts with: no author is known and the entrypoint falls
    // back to "flow.yaml".
    const Rows builtInHead{{"Source", "Built-in"}, {"Author", "Unknown"}, {"Entrypoint", "flow.yaml"}};
    const RouteText builtInSource{"source", "Built-in", kBundleFolder};
    const RouteText noPermissions{"permissions", "none", "From manifest"};
    const DataSourceRow install{"Install path", kBundleFolder};
    const DataSourceRow noNetwork{"Network", "Not required"};
    const DataSourceRow noFolders{"Data path settings", "None"};
    // Takes the head by value, so the shared built-in rows stay unchanged for the next case.
    const auto concat = [](Rows head, const Rows& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };

    // Some cases settle precedence. Profile rows precede the Google section, and the account and
    // query are then not repeated there, so "from:receipts" shows even though the step refers to
    // the settings' query. A network step count of 2 wins over the "network.http" permission,
    // while with a count of 0 "Google.Calendar.readonly" is enough to give "Required by manifest
    // permissions". That general Google use adds a "Data sources" row but no route of its own.
    const Case cases[] = {
        {"bare built-in", flowWith("", "    - {id: s, name: S, type: script-run}\n"), std::nullopt, noChange, {}, 0,
         concat(builtInHead, {noNetwork, noFolders, install}), {builtInSource, noPermissions}},

        {"the profile's rows come first and hide the Gmail section's",
         flowWith("  requires_profile_schema: [gmail.account, gmail.search_query, client_name]\n",
                  "    - {id: s, name: S, type: gmail-search, config: {query: '{{ settings.google_account.gmail_query }}'}}\n"),
         std::nullopt, noChange, {}, 0,
         concat(builtInHead, {{"Gmail account", "books@acme.test"},
                              {"Search query", "from:receipts"},
                              {"Client", "Acme Ltd"},
                              {"Data sources", "Live Gmail API"},
                              {"Google status", "Not authorized"},
                              noNetwork, noFolders, install}),
         {{"gmail source", "Live Gmail API", kNoGoogleNote}, builtInSource, noPermissions}},

        {"an unknown profile key",
         flowWith("  requires_profile_schema: [billing.code, gmail.target_year_month]\n",
                  "    - {id: s, name: S, type: script-run}\n"),
         std::nullopt, noChange, {}, 0,
         concat(builtInHead, {{"Profile: billing.code", "Must be provided by client_profile.yml"},
                              {"Target Year-Month", "Current month"},
                              noNetwork, noFolders, install}),
         {builtInSource, noPermissions}},

        {"two network steps outrank the permissions",
         flowWith("", "    - {id: s, name: S, type: script-run}\n"), manifest("Acme", {"network.http", "files.read"}),
         noChange, {}, 2,
         Rows{{"Source", "Installed Plugin"}, {"Author", "Acme"}, {"Entrypoint", "workflow/flow.yaml"},
              {"Network", "2 step(s) require network"}, noFolders, install},
         {{"source", "Installed Plugin", kBundleFolder}, {"permissions", "network.http, files.read", "From manifest"}}},

        {"a google. permission alone, blank author",
         flowWith("", "    - {id: s, name: S, type: script-run, config: {source: calendar}}\n"),
         manifest("  ", {"Google.Calendar.readonly"}), noChange, {}, 0,
         Rows{{"Source", "Installed Plugin"}, {"Author", "Unknown"}, {"Entrypoint", "workflow/flow.yaml"},
              {"Data sources", "Google API"}, {"Google status", "Not authorized"},
              {"Network", "Required by manifest permissions"}, noFolders, install},
         {{"source", "Installed Plugin", kBundleFolder}, {"permissions", "Google.Calendar.readonly", "From manifest"}}},

        {"Gmail then Drive, with a fallback token",
         flowWith("", "    - {id: d, name: D, type: native-google-read, config: {source: Drive}}\n"
                      "    - {id: g, name: G, type: script-run, block: Gmail.Search-Messages@1.0.0}\n"),
         std::nullopt, [](AppSettings& settings) { settings.gmailAccessToken = "  ya29.token \n"; }, {}, 0,
         concat(builtInHead, {{"Data sources", "Live Gmail API / Google Drive API"},
                              {"Google status", "Using fallback access token"},
                              {"Gmail account", "books@acme.test"},
                              {"Search query", "from:receipts"},
                              {"Drive Query", "trashed = false"},
                              noNetwork, noFolders, install}),
         {{"gmail source", "Live Gmail API", "Using manual access-token fallback"},
          {"drive source", "Google Drive API", "Using manual access-token fallback"}, builtInSource, noPermissions}},

        {"signed in with a token too; the settings' query is used",
         flowWith("", "    - {id: s, name: S, type: gmail-search, config: {query: 'settings.google_account.gmail_query'}}\n"),
         std::nullopt,
         [](AppSettings& settings) {
             // With both an address and a token set, the address wins: the status names the
             // account and the route note speaks of OAuth, not of the manual fallback.
             settings.googleAccount.connectedEmail = "me@acme.test";
             settings.gmailAccessToken = "ya29.token";
         },
         {}, 0,
         concat(builtInHead, {{"Data sources", "Live Gmail API"},
                              {"Google status", "Signed in as me@acme.test"},
                              {"Gmail account", "books@acme.test"},
                              {"Search query", "newer_than:7d"},
                              noNetwork, noFolders, install}),
         {{"gmail source", "Live Gmail API", "Using Google OAuth + Keychain refresh token"}, builtInSource,
          noPermissions}},

        {"a token and an address of spaces count as absent",
         flowWith("", "    - {id: s, name: S, type: gmail-list-attachments}\n"), std::nullopt,
         [](AppSettings& settings) {
             // Whitespace alone is not an account; otherwise the status would start with "Signed
             // in as".
             settings.googleAccount.connectedEmail = " \n";
             // U+3000 is the ideographic space, so the blank test has to cover Unicode whitespace.
             // If only ASCII blanks were trimmed, the status would become "Using fallback access
             // token".
             settings.gmailAccessToken = " \t\u3000";
         },
         {}, 0,
         concat(builtInHead, {{"Data sources", "Live Gmail API"},
                              {"Google status", "Not authorized"},
                              {"Gmail account", "books@acme.test"},
                              {"Search query", "from:receipts"},
                              noNetwork, noFolders, install}),
         {{"gmail source", "Live Gmail API", kNoGoogleNote}, builtInSource, noPermissions}},

        {"data folders and run-time inputs",
         flowWith("", "    - {id: s, name: S, type: script-run}\n"), std::nullopt, noChange,
         {setting(WorkflowFolderKind::input, "Inbox", "/data/in"),
          setting(WorkflowFolderKind::file, "Receipt", "", {"pdf", "png"}),
          setting(WorkflowFolderKind::output, "Filed", "~/out", {"ignored"}),
          setting(WorkflowFolderKind::file, "Statement", "")},
         0,
         concat(builtInHead, {noNetwork,
                              {"Data path settings", "Input Folder: /data/in\nOutput Folder: ~/out"},
                              {"Run-time input", "Receipt (.pdf, .png)\nStatement"},
                              install}),
         {builtInSource, noPermissions}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture, so without this reset a token or address set by one case
        // would carry over into the next.
        fixture.appSettings = AppSettings::defaults(BuiltInGoogleClient{});
        // The reset also discards the query set in the constructor, and the signed-in case expects
        // "newer_than:7d", so it is set again here.
        fixture.appSettings.googleAccount.gmailQuery = "newer_than:7d";
        c.settings(fixture.appSettings);
        // Taken after the case's change, so the outcome does not depend on whether the context
        // copies the settings or refers to them.
        const auto context = fixture.context();
        const auto entry = entryFor(c.flow, c.manifest);
        const auto permissions = permissionsOf(entry);

        // Both builders receive the permissions read back from the entry, which keeps the rows and
        // the routes describing the same manifest.
        EXPECT_EQ(workflowDataSourceSummary(entry, c.folderSettings, c.networkStepCount, permissions, context), c.rows);
        EXPECT_EQ(routeTexts(providerRoutes(entry, permissions, context)), c.routes);
    }
}

// Two builds from the same input give equal content under new ids. Code that wants to know whether
// a route really changed has to use sameRoute, since plain equality takes the id into account.
TEST_F(DataSourcePresentationTest, RoutesAreFreshOnEveryBuild) {
    const auto context = fixture.context();
    const auto entry = entryFor(flowWith("", "    - {id: s, name: S, type: gmail-search}\n"), std::nullopt);
    const auto first = providerRoutes(entry, {}, context);
    const auto second = providerRoutes(entry, {}, context);
    // The three are the Gmail source, the bundle source and the permissions. The size checks are
    // assertions because the loop and the final check index into both vectors.
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(second.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_NE(first[i].id, second[i].id);
        EXPECT_NE(first[i], second[i]);
        EXPECT_TRUE(sameRoute(first[i], second[i]));
    }
    // Ids also differ between routes of one build, not only between builds.
    EXPECT_NE(first[0].id, first[1].id);
}

// Each listed key gives one row, in list order, and a repeated key repeats its row: "client_name"
// appears twice and so does "Client". Keys match by exact case, so "Client_Name" is treated as
// unknown and gets the placeholder text.
TEST_F(DataSourcePresentationTest, ProfileRowsFollowTheListedKeys) {
    auto& profile = fixture.clientProfile.clientProfile;
    profile.approvers.owner = "Dana";
    profile.gmail.authMethod = "oauth";
    // A set month is shown as written; the table test above leaves it unset and gets "Current
    // month" instead.
    profile.gmail.targetYearMonth = "2026-11";
    profile.paths.receiptsRoot = "~/Receipts";
    // The placeholders are expected back untouched, because the row shows the template itself and
    // not a rendered folder name.
    profile.paths.folderNameTemplate = "{{ year }}-{{ month }}";
    // A negative budget is neither clamped nor hidden: it shows as "-5 USD".
    profile.monthlyLLMBudgetUSD = -5;

    // A missing list and an empty list mean the same here: no rows at all.
    EXPECT_TRUE(profileSummaryRows(std::nullopt, profile).empty());
    EXPECT_TRUE(profileSummaryRows(std::vector<std::string>{}, profile).empty());
    EXPECT_EQ(profileSummaryRows(std::vector<std::string>{"monthly_llm_budget_usd", "client_name", "approvers.owner",
                                                          "gmail.account", "gmail.auth_method", "gmail.search_query",
                                                          "gmail.target_year_month", "paths.receipts_root",
                                                          "paths.folder_name_template", "Client_Name", "client_name"},
                                 profile),
              (Rows{{"Monthly LLM Budget", "-5 USD"},
                    {"Client", "Acme Ltd"},
                    {"Approver", "Dana"},
                    {"Gmail account", "books@acme.test"},
                    {"Gmail Auth", "oauth"},
                    {"Search query", "from:receipts"},
                    {"Target Year-Month", "2026-11"},
                    {"Receipts Root", "~/Receipts"},
                    {"Folder Template", "{{ year }}-{{ month }}"},
                    {"Profile: Client_Name", "Must be provided by client_profile.yml"},
                    {"Client", "Acme Ltd"}}));
}

// Pins down the matching rules. Step types, block names and permissions ignore case, and leading
// "@" signs of a block are skipped. A permission has to be the service name followed by a dot, so
// "Drive.readonly" counts and a bare "gmail" does not, whereas "NETWORK" counts alone but
// "networking" does not.
TEST(GoogleUsageTest, StepsAndPermissionsNameTheServices) {
    struct Case {
        const char* steps;
        std::vector<std::string> permissions;
        // The flags are independent: a configured source of GMAIL sets gmail but not google. The
        // network flag depends on permissions only, so a Drive block leaves it false while a Drive
        // permission sets it.
        bool google, gmail, drive, network;
        // The general "Google API" label is expected only where google is true and neither gmail
        // nor drive is; a specific service replaces it.
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {"    - {id: s, name: S, type: script-run}\n", {}, false, false, false, false, {}},
        {"    - {id: s, name: S, type: Native-GOOGLE-read}\n", {}, true, false, false, false, {"Google API"}},
        {"    - {id: s, name: S, type: script-run, block: acme.googlesheets@1.0.0}\n", {}, true, false, false, false,
         {"Google API"}},
        // A block that only mentions a service somewhere other than its start is not that service.
        {"    - {id: s, name: S, type: script-run, block: acme.gmail-export@1.0.0}\n", {}, false, false, false, false,
         {}},
        {"    - {id: s, name: S, type: script-run, block: '@@Drive.list-files@1'}\n", {}, true, false, true, false,
         {"Google Drive API"}},
        // A configured source makes a Gmail or Drive reader without making a Google user by itself.
        {"    - {id: s, name: S, type: script-run, config: {source: GMAIL}}\n", {}, false, true, false, false,
         {"Live Gmail API"}},
        {"    - {id: s, name: S, type: script-run, config: {source: ' drive'}}\n", {}, false, false, false, false, {}},
        {"    - {id: s, name: S, type: script-run, config: {source: [drive]}}\n", {}, false, false, false, false, {}},
        {"    - {id: s, name: S, type: script-run}\n", {"Drive.readonly"}, true, false, true, true, {"Google Drive API"}},
        {"    - {id: s, name: S, type: script-run}\n", {"NETWORK"}, false, false, false, true, {}},
        {"    - {id: s, name: S, type: script-run}\n", {"networking", "internet"}, false, false, false, false, {}},
        {"    - {id: s, name: S, type: script-run}\n", {"gmail"}, false, false, false, false, {}},
    };
    for (const Case& c : cases) {
        // The cases have no names, so the step text and the number of permissions identify a
        // failing one. Several share the same step text.
        SCOPED_TRACE(std::string(c.steps) + " permissions " + std::to_string(c.permissions.size()));
        const FlowDefinition flow = flowWith("", c.steps);
        EXPECT_EQ(workflowUsesGoogleService(flow, c.permissions), c.google);
        EXPECT_EQ(workflowUsesGmail(flow, c.permissions), c.gmail);
        EXPECT_EQ(workflowUsesDrive(flow, c.permissions), c.drive);
        EXPECT_EQ(permissionsRequireNetwork(c.permissions), c.network);
        EXPECT_EQ(googleServiceLabels(flow, c.permissions), c.labels);
    }
}

// Either credential is enough by itself, and one made only of whitespace counts as missing.
TEST(GoogleUsageTest, AuthorizationIsConfiguredByAnAccountOrAToken) {
    AppSettings settings = AppSettings::defaults(BuiltInGoogleClient{});
    EXPECT_FALSE(isGoogleAuthorizationConfigured(settings));
    settings.gmailAccessToken = "\n \t";
    EXPECT_FALSE(isGoogleAuthorizationConfigured(settings));
    settings.gmailAccessToken = "token";
    EXPECT_TRUE(isGoogleAuthorizationConfigured(settings));
    // Removes the token so that the next check can pass only because of the address.
    settings.gmailAccessToken.clear();
    // Surrounding spaces do not make the address blank, so it still counts as an account.
    settings.googleAccount.connectedEmail = " me@acme.test ";
    EXPECT_TRUE(isGoogleAuthorizationConfigured(settings));
    EXPECT_EQ(googleAuthorizationStatusLabel(settings), "Signed in as  me@acme.test ");  // shown as stored
}

}  // namespace
}  // namespace vantrel
