#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "core/workflow/WorkflowDocument.h"
#include "environment/AppSettings.h"
#include "runtime/EngineResults.h"
#include "runtime/StepDispatching.h"
#include "services/GmailClient.h"

// The built-in steps that check what a workflow needs before its real work starts, and the small
// bounded read of the user's Google data:
//   "runtime-check"      the managed runtime the step names is installed on this machine;
//   "dependency-check"   the workflow's script dependencies are installed when missing or stale;
//   "settings-gate"      a Google account is signed in and yields an access token;
//   "native-google-read" a few Gmail messages or Drive files, with the queries of the settings.
// The access token is fetched with the run's stop token and never written to an output, a record
// or an error.
namespace vantrel {

GenericScriptStepRunResult runRuntimeCheckStep(const FlowDefinition& workflow, const FlowStep& step,
                                               const EngineServices& services);

GenericScriptStepRunResult runDependencyCheckStep(const FlowDefinition& workflow, const FlowStep& step,
                                                  const EngineServices& services, std::stop_token stop);

GenericScriptStepRunResult runSettingsGateStep(const FlowStep& step, const AppSettings& settings,
                                               const EngineServices& services, std::stop_token stop);

GenericScriptStepRunResult runNativeGoogleReadStep(const FlowStep& step, const AppSettings& settings,
                                                   const EngineServices& services, std::stop_token stop);

// The messages of the first query that finds any: the primary query (trimmed, when not blank),
// then "newer_than:30d", then "in:anywhere", each searched once. Nothing found: an empty list.
// A failing search ends it at once.
std::vector<GmailMessageSummary> gmailMessages(const std::string& primaryQuery, const std::string& accessToken,
                                               std::int64_t maxResults, const GmailClient& gmailClient,
                                               std::stop_token stop);

}  // namespace vantrel
