#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/profile/ClientProfile.h"
#include "core/scripts/ScriptRuntime.h"
#include "core/workflow/StepHandler.h"
#include "core/workflow/WorkflowDocument.h"
#include "core/workflow/WorkflowValue.h"
#include "environment/AppSettings.h"
#include "runtime/EngineResults.h"
#include "runtime/RuntimeClock.h"

namespace vantrel {

class GoogleOAuthClient;
class LLMRouteResolver;

// ---- Step-output references in step inputs.
//
// A text value that, trimmed, is "{{ steps.<step id>.outputs }}" or
// "{{ steps.<step id>.outputs.<name> }}" (the expression cut at ".", empty pieces dropped, the
// pieces themselves untrimmed) is replaced by that step's outputs as one object, or by that one
// output of whatever kind. Any other text stays exactly as written. Failures are
// WorkflowLoaderError (invalidResourcePath): "Missing outputs for step <id>" when the step has no
// outputs, "Missing output <expression>" for an output it lacks or an expression of more than
// four pieces.

// Every value of the map resolved; the first failure ends it all.
WorkflowValueObject resolvedInputs(const WorkflowValueObject& inputs, const StepOutputsByStep& stepOutputs);
// Objects and arrays resolved member by member, texts as above, other values unchanged.
WorkflowValue resolvedInputValue(const WorkflowValue& value, const StepOutputsByStep& stepOutputs);
WorkflowValue resolvedTemplateString(const std::string& text, const StepOutputsByStep& stepOutputs);

// ---- Results of built-in steps.

// The result every built-in step returns: its outputs, their compact JSON as stdout, previous
// output and output JSON, an empty stderr, the audit JSON of `input` (absent when it cannot be
// encoded) and the steady time since `startedAt`. Throws when `output` cannot be encoded.
GenericScriptStepRunResult nativeStepResult(const WorkflowValueObject& input, WorkflowValueObject output,
                                            RuntimeClock::SteadyTime startedAt, const RuntimeClock& clock);

// ---- The environment of a script.

// The variables a script runs with, on top of the application's own environment:
//   OLLAMA_BASE_URL   the settings' server address, trimmed, when not empty;
//   LLM_PROVIDER with OLLAMA_MODEL or ANTHROPIC_MODEL, from the step's route ("ollama:<model>",
//                     or exactly "claude-sonnet") for the role in its config "llm_role" (text),
//                     else "naming_proposal";
//   ANTHROPIC_API_KEY the settings' key, trimmed, when not empty, and only for a step that uses
//                     the hosted LLM: its route names a hosted model, or one of its capabilities
//                     starts with "llm.";
//   PYTHONPATH or NODE_PATH  the workflow's dependency folder (created when missing), for Node
//                     its node_modules;
//   then every override whose trimmed name is not empty, replacing what is set above.
// The workflow id must be one safe path component. Throws when the dependency folder cannot be
// made.
std::map<std::string, std::string> runtimeEnvironment(const std::string& workflowID, const FlowStep& step,
                                                      ScriptRuntime runtime, const AppSettings& settings,
                                                      const ClientProfileDocument& clientProfile,
                                                      const std::map<std::string, std::string>& overrides,
                                                      const LLMRouteResolver& routeResolver);

// ---- Google access for the Gmail and Drive steps.

// With a connected account, a fresh token from the OAuth client (its errors pass through and the
// manual token is not tried); else the settings' manual Gmail token, trimmed, when not empty;
// else GenericNativeWorkflowError::missingGmailAccessToken.
std::string liveGoogleAccessToken(const AppSettings& settings, GoogleOAuthClient& googleOAuthClient,
                                  std::stop_token stop = {});

// ---- Integer reading of a configuration value.

// An int as it is; a text that is wholly a base-10 integer with an optional sign and fits 64 bits;
// a finite double within the 64-bit range, truncated toward zero. Anything else gives none.
std::optional<std::int64_t> intValue(const WorkflowValue& value);

}  // namespace vantrel
