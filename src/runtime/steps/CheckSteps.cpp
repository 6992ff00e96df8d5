/*
 * Carries out the checks that precede a workflow's real work, and a bounded read from Gmail or
 * Drive. Each step notes its start time, does its check, and passes its input, output and start
 * time to nativeStepResult. A failed check leaves by exception, so a returned result means that
 * the check passed. The two Google steps share one path: signedInAccount picks the account, then
 * accessToken gets a token for it, which stays out of the objects they build.
 */
#include "runtime/steps/CheckSteps.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/Text.h"
#include "core/scripts/ManagedRuntimeCatalog.h"
#include "core/workflow/WorkflowLoader.h"
#include "environment/ScriptDependencyInstaller.h"
#include "runtime/GenericWorkflowErrors.h"
#include "runtime/RunSupport.h"
#include "runtime/StepInputs.h"
#include "services/DriveClient.h"
#include "services/GoogleOAuthClient.h"

namespace vantrel {

namespace {

// Shared by Gmail's "max_results" and Drive's "page_size".
constexpr std::int64_t defaultReadCount = 8;

// Returns a copy, with an empty object standing in for a missing config, so the result has an
// input object either way.
WorkflowValueObject configOf(const FlowStep& step) { return step.config.value_or(WorkflowValueObject{}); }

// The count under `key` in the step's config, read as an integer; 8 when absent or unreadable.
std::int64_t readCount(const FlowStep& step, const std::string& key) {
    if (step.config) {
        if (const auto found = step.config->find(key); found != step.config->end()) {
            // A value that intValue cannot read falls through to the default instead of failing
            // the step.
            if (std::optional<std::int64_t> count = intValue(found->second)) return *count;
        }
    }
    return defaultReadCount;
}

// Wording for the error message only; step outputs use toText(runtime). Anything other than python
// reads as "Node".
std::string_view runtimeWord(ScriptRuntime runtime) { return runtime == ScriptRuntime::python ? "Python" : "Node"; }

// The reference points into `settings`, so it is valid only as long as they are. Throwing here
// stops a step before it asks for a token.
const GoogleAccountSettings& signedInAccount(const AppSettings& settings) {
    if (!settings.googleAccount.isConnected()) throw GenericWorkflowStepError::missingGoogleConnection();
    return settings.googleAccount;
}

std::string accessToken(const GoogleAccountSettings& account, const EngineServices& services, std::stop_token stop) {
    return services.googleOAuthClient->validAccessToken(account.clientID, account.clientSecret, std::move(stop));
}

template <typename Row>
WorkflowValue rowsValue(const std::vector<Row>& rows) {
    // Starting from json::array() matters when there are no rows: a default-constructed json is
    // null, so an empty result would become null instead of [].
    nlohmann::json array = nlohmann::json::array();
    for (const Row& row : rows) array.push_back(row.toJSON());
    return WorkflowValue::fromJSON(array);
}

}  // namespace

GenericScriptStepRunResult runRuntimeCheckStep(const FlowDefinition& workflow, const FlowStep& step,
                                               const EngineServices& services) {
    const RuntimeClock::SteadyTime startedAt = services.clock->steadyNow();
    const ScriptRuntime runtime = scriptRuntime(step);
    // The runtime this machine can run: asking for another architecture's would always miss.
    if (!ManagedRuntimeLocator::isRuntimeInstalled(runtime, currentManagedRuntimeArchitecture)) {
        // Nothing is installed here. The throw is also why the output below can state "installed"
        // as a constant true.
        throw ScriptDependencyInstallerError::runtimeNotInstalled(std::string(runtimeWord(runtime)));
    }
    WorkflowValueObject output{
        {"runtime", WorkflowValue::string(std::string(toText(runtime)))},
        {"installed", WorkflowValue::boolean(true)},
        {"workflow_id", WorkflowValue::string(workflow.id)},
    };
    return nativeStepResult(configOf(step), std::move(output), startedAt, *services.clock);
}

GenericScriptStepRunResult runDependencyCheckStep(const FlowDefinition& workflow, const FlowStep& step,
                                                  const EngineServices& services, std::stop_token stop) {
    const RuntimeClock::SteadyTime startedAt = services.clock->steadyNow();
    const ScriptRuntime runtime = scriptRuntime(step);
    // The call returns an optional, and only the presence of a value is reported as "installed".
    // Returning without one still counts as success, so "ready" is true in both cases while
    // "installed" tells them apart.
    const bool installed =
        services.dependencyInstaller->installDependenciesIfNeeded(workflow.id, runtime, services.bundle, std::move(stop))
            .has_value();
    WorkflowValueObject output{
        {"runtime", WorkflowValue::string(std::string(toText(runtime)))},
        {"ready", WorkflowValue::boolean(true)},
        {"installed", WorkflowValue::boolean(installed)},
    };
    return nativeStepResult(configOf(step), std::move(output), startedAt, *services.clock);
}

GenericScriptStepRunResult runSettingsGateStep(const FlowStep& /*step*/, const AppSettings& settings,
                                               const EngineServices& services, std::stop_token stop) {
    const RuntimeClock::SteadyTime startedAt = services.clock->steadyNow();
    // The account must be resolved before the token is requested, because the request uses its
    // client ID and secret.
    const GoogleAccountSettings& account = signedInAccount(settings);
    // Only proves that a token can be had; the token itself goes nowhere.
    (void)accessToken(account, services, std::move(stop));

    WorkflowValueArray scopes;
    for (const std::string& scope : account.grantedScopes) scopes.push_back(WorkflowValue::string(scope));
    // The step has no settings of its own to record, so the input describes the account that was
    // checked: its email and granted scopes.
    const WorkflowValueObject input{
        {"connected_email", WorkflowValue::string(account.connectedEmail)},
        {"granted_scopes", WorkflowValue::array(std::move(scopes))},
    };
    WorkflowValueObject output{
        {"authorized", WorkflowValue::boolean(true)},
        {"access_token_redacted", WorkflowValue::boolean(true)},
    };
    return nativeStepResult(input, std::move(output), startedAt, *services.clock);
}

GenericScriptStepRunResult runNativeGoogleReadStep(const FlowStep& step, const AppSettings& settings,
                                                   const EngineServices& services, std::stop_token stop) {
    const RuntimeClock::SteadyTime startedAt = services.clock->steadyNow();
    const GoogleAccountSettings& account = signedInAccount(settings);
    // `stop` is copied here, not moved as in the settings gate, because the search or listing
    // below still needs it.
    const std::string token = accessToken(account, services, stop);

    // Stays empty when the config or key is missing or the value is not a string; each case then
    // ends in the unsupported-source error below.
    std::string source;
    if (step.config) {
        if (const auto found = step.config->find("source");
            found != step.config->end() && found->second.kind() == WorkflowValue::Kind::String) {
            source = found->second.asString();
        }
    }

    WorkflowValueObject input;
    WorkflowValueObject output;
    if (source == "gmail") {
        // Only the count comes from the step; the query comes from the account settings.
        const std::int64_t count = readCount(step, "max_results");
        const auto messages = gmailMessages(account.gmailQuery, token, count, *services.gmailClient, stop);
        // Records the count actually used, so a step without "max_results" shows 8. The query is
        // the one from the settings, even when gmailMessages got its rows from a fallback query.
        input = {{"source", WorkflowValue::string(source)},
                 {"query", WorkflowValue::string(account.gmailQuery)},
                 {"max_results", WorkflowValue::integer(count)}};
        output = {{"messages", rowsValue(messages)}};
    } else if (source == "drive") {
        const std::int64_t count = readCount(step, "page_size");
        // Drive has no fallback queries: an empty listing is a valid result and gives an empty
        // "files" array.
        const auto files = services.driveClient->listFiles(account.driveQuery, token, count, stop);
        input = {{"source", WorkflowValue::string(source)},
                 {"query", WorkflowValue::string(account.driveQuery)},
                 {"page_size", WorkflowValue::integer(count)}};
        output = {{"files", rowsValue(files)}};
    } else {
        // Reached only after sign-in and token retrieval, so a missing Google account is reported
        // ahead of a wrong source.
        throw WorkflowLoaderError::invalidResourcePath("Unsupported native-google-read source for step " + step.id +
                                                       ": " + source);
    }
    return nativeStepResult(input, std::move(output), startedAt, *services.clock);
}

std::vector<GmailMessageSummary> gmailMessages(const std::string& primaryQuery, const std::string& accessToken,
                                               std::int64_t maxResults, const GmailClient& gmailClient,
                                               std::stop_token stop) {
    // Queries in the order they are tried. A primary query that equals a fallback keeps its first
    // place and is not added again: " in:anywhere " gives "in:anywhere", then "newer_than:30d". A
    // blank one leaves just the two fallbacks.
    std::vector<std::string> candidates;
    if (const std::string_view primary = Text::trim(primaryQuery); !primary.empty()) {
        candidates.emplace_back(primary);
    }
    for (const char* fallback : {"newer_than:30d", "in:anywhere"}) {
        if (std::find(candidates.begin(), candidates.end(), fallback) == candidates.end()) {
            candidates.emplace_back(fallback);
        }
    }
    for (const std::string& query : candidates) {
        std::vector<GmailMessageSummary> messages = gmailClient.search(query, accessToken, maxResults, stop);
        // Results of different queries are never merged, so `maxResults` applies to one search at
        // a time. An exception from search leaves the loop, and no later query is tried.
        if (!messages.empty()) return messages;
    }
    return {};
}

}  // namespace vantrel
