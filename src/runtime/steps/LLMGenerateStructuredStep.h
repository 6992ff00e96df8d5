#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/workflow/WorkflowBundleReference.h"
#include "core/workflow/WorkflowDocument.h"
#include "core/workflow/WorkflowValue.h"
#include "runtime/EngineResults.h"
#include "runtime/StepDispatching.h"

// The "llm-generate-structured" step: renders a prompt template of the workflow's bundle with the
// step's context, asks the routed model (the local server or the hosted LLM) for one JSON object,
// shapes that object into the step's outputs and adds the call's cost. When the model cannot be
// asked or the call fails and the step names a fallback strategy, a fallback (LLMStepFallbacks.h)
// answers in the model's place.
namespace vantrel {

// The step's configuration as the step reads it; a value of the wrong kind counts as absent.
struct LLMStepConfiguration {
    static constexpr std::string_view defaultRole = "naming_proposal";
    static constexpr std::string_view defaultSystemPrompt = "Return valid JSON only.";
    static constexpr std::int64_t defaultMaxTokens = 2048;

    std::string role{defaultRole};            // "llm_role", as written
    std::optional<std::string> promptTemplate;  // "prompt_template", trimmed, none when blank
    std::string systemPrompt{defaultSystemPrompt};
    std::int64_t maxTokens = defaultMaxTokens;
    // "timeout_seconds" of the config, else of the action; a non-finite value is no time-out.
    std::optional<double> timeoutSeconds;
    std::string fallbackStrategy;  // trimmed; empty when there is none

    static LLMStepConfiguration read(const FlowStep& step);
};

// The fallback strategies a step may name; compared exactly, with case.
inline constexpr std::string_view bundledScriptFallback = "bundled_script";
inline constexpr std::string_view newsBriefingFallback = "news_briefing_summary";

// Runs the step. Input-resolution, template and rendering failures end the step; a failure to
// reach or use the model goes to the fallback strategy, or ends the step without one. A stopped
// run never falls back: the client's error is rethrown.
GenericScriptStepRunResult runLLMGenerateStructuredStep(const WorkflowStepRequest& request, std::stop_token stop);

// The step's context: the resolved inputs, or the "context" input alone when that is an object.
WorkflowValueObject llmStepContext(WorkflowValueObject resolvedInputs);

// A path inside a workflow bundle, trimmed: not empty, not starting with "/" or "~", no
// backslash, and no empty, "." or ".." piece. Throws WorkflowLoaderError (invalidResourcePath)
// "Invalid bundled path: <path as passed>".
std::string validateRelativeWorkflowPath(std::string_view path);

// The UTF-8 text of a prompt template in the bundle. Besides the path check: the file must stay
// inside the bundle folder ("Invalid bundled prompt path: "), exist ("Missing bundled prompt
// path: ") and be reached through no symbolic link below the bundle folder ("Invalid bundled
// prompt symlink: "), all WorkflowLoaderError. Reading and decoding errors pass through.
std::string bundledText(std::string_view relativePath, const WorkflowBundleReference& reference);

// Replaces "{{key}}" and "{{ key }}" for every key of the context, and "{{context}}" by the whole
// context, with the value's JSON text (indented, keys sorted). Placeholders are looked for in the
// template only: an inserted value is never scanned again. Throws std::invalid_argument for a
// value with no JSON form (a non-finite number).
std::string renderPromptTemplate(std::string_view templateText, const WorkflowValueObject& context);

// A value's JSON text as it goes into a prompt: indented by two spaces, keys in code-point order.
std::string promptJSONString(const WorkflowValue& value);

// The model's object (or a fallback's) as the step's outputs: under "result_key" when one is set,
// then the "passthrough_context_keys", the "static_outputs" and the "count_outputs" laid over it.
WorkflowValueObject shapedLLMOutput(WorkflowValueObject modelOutput, const WorkflowValueObject& context,
                                    const FlowStep& step);

// A comma-separated text or an array of texts as a list of trimmed, non-empty texts, in order.
std::vector<std::string> stringList(const WorkflowValue* value);

}  // namespace vantrel
