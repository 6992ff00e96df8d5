/*
 * Turns one workflow step into a single request to a language model and the answer into the step's
 * outputs. The run resolves the inputs to a context, reads the configuration and route, then loads
 * and renders the prompt, and the route decides between the local server and the hosted service.
 * Only an error from that model call can lead to a fallback. Whatever answers, its object goes
 * through the same shaping and cost accounting before it is packed with an audit record. The
 * source kept beside the object tells the accounting whether a price applies and whether a
 * fallback answered.
 */
#include "runtime/steps/LLMGenerateStructuredStep.h"

#include <cmath>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "core/base/FileSystem.h"
#include "core/base/Text.h"
#include "core/workflow/WorkflowLoader.h"
#include "runtime/AuditPayloadEncoder.h"
#include "runtime/GenericWorkflowErrors.h"
#include "runtime/LLMRouteResolver.h"
#include "runtime/RunSupport.h"
#include "runtime/StepInputs.h"
#include "runtime/steps/LLMStepFallbacks.h"
#include "services/AnthropicClient.h"
#include "services/OllamaClient.h"

namespace vantrel {
namespace fs = std::filesystem;

namespace {

// addCost writes both keys after shaping; the cost key is also erased from a model's object before
// shaping, so both places have to use the same spelling.
constexpr std::string_view costKey = "llm_cost_usd";
constexpr std::string_view fallbackUsedKey = "llm_fallback_used";

// Returns a pointer into the step's own config, valid only while that config is unchanged. Null
// covers a step without config as well as a missing key, so callers need one test.
const WorkflowValue* configValue(const FlowStep& step, const std::string& key) {
    if (!step.config) return nullptr;
    const auto found = step.config->find(key);
    return found == step.config->end() ? nullptr : &found->second;
}

// Blank text counts as absent: "  report " gives "report", while "   " gives none, just as a
// number does.
std::optional<std::string> trimmedConfigString(const FlowStep& step, const std::string& key) {
    const WorkflowValue* value = configValue(step, key);
    if (!value || value->kind() != WorkflowValue::Kind::String) return std::nullopt;
    const std::string_view trimmed = Text::trim(value->asString());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// A time-out in seconds; a value that is no finite number cannot be one.
std::optional<double> finiteSeconds(const WorkflowValue* value) {
    if (!value) return std::nullopt;
    const std::optional<double> seconds = timeIntervalValue(*value);
    if (!seconds || !std::isfinite(*seconds)) return std::nullopt;
    return seconds;
}

// What answered in the model's place, or the model itself.
enum class AnswerSource { local, hosted, fallback };

// Keeps the object apart from how it was obtained: the value is moved out for shaping, while the
// source and the cost stay readable for addCost.
struct LLMAnswer {
    WorkflowValueObject value;
    AnswerSource source = AnswerSource::local;
    double hostedCostUSD = 0;
};

WorkflowValueObject askLocalModel(const WorkflowStepRequest& request, const LLMStepConfiguration& configuration,
                                  const std::string& model, const std::string& prompt, std::stop_token stop) {
    const std::string baseURL(Text::trim(request.settings.ollamaURL));
    // An address of blanks alone is refused before the client is called; the error still reaches
    // the step's handler, so a fallback can answer.
    if (baseURL.empty()) throw GenericNativeWorkflowError::missingLLMProviderConfiguration("Ollama URL is empty");
    try {
        return request.services.ollamaClient->generateJSON(baseURL, model, configuration.systemPrompt, prompt,
                                                           configuration.maxTokens, configuration.timeoutSeconds,
                                                           std::move(stop));
    } catch (const OllamaClientError& error) {
        // The client quotes the address it could not use; the step's error goes into the audit
        // log and a fallback's reason, where the server address has no place.
        if (error.kind() == OllamaClientError::Kind::InvalidURL)
            throw OllamaClientError::invalidURL("check the local LLM server address in Settings");
        // The bare throw passes on the same exception, so other client errors keep their type and
        // text.
        throw;
    }
}

// The order of the checks matters: a route that ollamaModel recognises is never offered to
// anthropicModel, and one that neither recognises is an error. Failures leave as exceptions, which
// is how the caller learns that a fallback is due.
LLMAnswer askModel(const WorkflowStepRequest& request, const LLMStepConfiguration& configuration,
                   const std::string& route, const std::string& prompt, std::stop_token stop) {
    if (route.empty()) throw GenericNativeWorkflowError::missingLLMProviderConfiguration("LLM route is empty");
    if (const auto model = LLMRouteResolver::ollamaModel(route, request.settings)) {
        // Both branches return, so the stop token is moved at most once although two calls take it
        // by move.
        return {askLocalModel(request, configuration, *model, prompt, std::move(stop)), AnswerSource::local, 0};
    }
    if (const auto model = LLMRouteResolver::anthropicModel(route)) {
        const std::string apiKey(Text::trim(request.settings.anthropicAPIKey));
        if (apiKey.empty())
            throw GenericNativeWorkflowError::missingLLMProviderConfiguration("Anthropic API key is empty");
        AnthropicTextResult result = request.services.anthropicClient->generateJSON(
            apiKey, *model, configuration.systemPrompt, prompt, configuration.maxTokens, configuration.timeoutSeconds,
            std::move(stop));
        return {std::move(result.value), AnswerSource::hosted, result.costUSD};
    }
    throw GenericNativeWorkflowError::unsupportedLLMRoute(route);
}

// An exception_ptr cannot be inspected directly, so it is rethrown and caught here to copy its
// text. Something thrown that is no std::exception carries no text and gets a fixed one. The
// result becomes the reason handed to the fallback.
std::string messageOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "Unknown error";
    }
}

// The strategy name is first compared with the known ones here, after the model has failed. An
// unknown name ends the step with its own error in place of the model's failure.
LLMAnswer fallbackAnswer(const WorkflowStepRequest& request, const WorkflowValueObject& context,
                         const std::string& strategy, const std::string& reason, std::stop_token stop) {
    if (strategy == bundledScriptFallback)
        return {scriptFallbackOutputs(request, context, reason, std::move(stop)), AnswerSource::fallback, 0};
    if (strategy == newsBriefingFallback)
        return {fallbackNewsBriefing(context, request.step, reason), AnswerSource::fallback, 0};
    throw GenericNativeWorkflowError::unsupportedLLMFallback(strategy);
}

// Has to run after shaping to have the last word. With a static cost of 0.5, a hosted call of
// 0.012 reports 0.012, while a local answer keeps 0.5.
void addCost(WorkflowValueObject& outputs, const LLMAnswer& answer) {
    const std::string key(costKey);
    // A hosted call that cost something is what the step reports, whatever the answer claims.
    if (answer.source == AnswerSource::hosted && std::isfinite(answer.hostedCostUSD) && answer.hostedCostUSD > 0) {
        outputs.insert_or_assign(key, WorkflowValue::number(answer.hostedCostUSD));
    } else {
        // Also takes a hosted cost that is zero, negative or not finite. As try_emplace leaves an
        // existing figure alone, the key is present afterwards in either case.
        outputs.try_emplace(key, WorkflowValue::number(0.0));
    }
    if (answer.source == AnswerSource::fallback)
        outputs.insert_or_assign(std::string(fallbackUsedKey), WorkflowValue::boolean(true));
}

// Records the template's configured path and the context that fills it, not the rendered prompt.
WorkflowValueObject auditInput(const WorkflowValueObject& context, const LLMStepConfiguration& configuration,
                               const std::string& route) {
    WorkflowValueObject input{
        {"context", WorkflowValue::object(context)},
        {"llm_role", WorkflowValue::string(configuration.role)},
        {"llm_route", WorkflowValue::string(route)},
        {"prompt_template", WorkflowValue::string(configuration.promptTemplate.value_or(""))},
        {"max_tokens", WorkflowValue::integer(configuration.maxTokens)},
    };
    // The optional settings get a key only when they are set, so a missing time-out can be told
    // from one of zero.
    if (configuration.timeoutSeconds) input.emplace("timeout_seconds", WorkflowValue::number(*configuration.timeoutSeconds));
    if (!configuration.fallbackStrategy.empty())
        input.emplace("fallback_strategy", WorkflowValue::string(configuration.fallbackStrategy));
    return input;
}

}  // namespace

// Starts from the struct's defaults and replaces them only with usable values: a "max_tokens" for
// which intValue gives nothing leaves 2048 in place.
LLMStepConfiguration LLMStepConfiguration::read(const FlowStep& step) {
    LLMStepConfiguration configuration;
    // Only the kind is tested, so even an empty text replaces the default role.
    if (const WorkflowValue* role = configValue(step, "llm_role"); role && role->kind() == WorkflowValue::Kind::String)
        configuration.role = role->asString();
    configuration.promptTemplate = trimmedConfigString(step, "prompt_template");
    if (auto systemPrompt = trimmedConfigString(step, "system_prompt")) configuration.systemPrompt = std::move(*systemPrompt);
    if (const WorkflowValue* maxTokens = configValue(step, "max_tokens")) {
        if (const auto tokens = intValue(*maxTokens)) configuration.maxTokens = *tokens;
    }
    configuration.timeoutSeconds = finiteSeconds(configValue(step, "timeout_seconds"));
    // The action is asked whenever the config gives no usable number, not only when its key is
    // missing: a non-finite config value with 45 in the action gives 45.
    if (!configuration.timeoutSeconds && step.action) {
        const auto fromAction = step.action->find("timeout_seconds");
        if (fromAction != step.action->end()) configuration.timeoutSeconds = finiteSeconds(&fromAction->second);
    }
    configuration.fallbackStrategy = trimmedConfigString(step, "fallback_strategy").value_or("");
    return configuration;
}

// Taken by value so that the nested object can be moved out. {"context": {"date": "Monday"},
// "limit": 3} gives {"date": "Monday"} and drops the limit, whereas a text under "context" keeps
// both entries.
WorkflowValueObject llmStepContext(WorkflowValueObject resolvedInputs) {
    const auto context = resolvedInputs.find("context");
    if (context != resolvedInputs.end() && context->second.kind() == WorkflowValue::Kind::Object)
        return std::move(context->second.asObject());
    return resolvedInputs;
}

GenericScriptStepRunResult runLLMGenerateStructuredStep(const WorkflowStepRequest& request, std::stop_token stop) {
    const EngineServices& services = request.services;
    // Read before the inputs are resolved, so the start precedes all of the step's work, a
    // fallback's included.
    const auto startedAt = services.clock->steadyNow();
    const FlowStep& step = request.step;

    const WorkflowValueObject context =
        llmStepContext(resolvedInputs(step.inputs.value_or(WorkflowValueObject{}), request.stepOutputs));
    const LLMStepConfiguration configuration = LLMStepConfiguration::read(step);
    // The trimmed view may point into the resolver's temporary result, so it is copied within the
    // same expression. An empty route is let through here and refused in askModel, inside the try
    // block, where a fallback can still step in.
    const std::string route(
        Text::trim(services.routeResolver->resolvedLLMRoute(configuration.role, request.workflow.id, step,
                                                            request.clientProfile)));

    // This check and the rendering stand before the try block, which is what keeps a missing or
    // unreadable template from being answered by a fallback.
    if (!configuration.promptTemplate) throw GenericNativeWorkflowError::missingPromptTemplate(step.id);
    const std::string prompt = renderPromptTemplate(bundledText(*configuration.promptTemplate, request.reference), context);

    LLMAnswer answer;
    std::exception_ptr modelFailure;
    try {
        // The token is copied, not moved, because the handler and the fallback still need it.
        answer = askModel(request, configuration, route, prompt, stop);
    } catch (...) {
        // A stopped run ends here: its error is the cancellation, never a reason to fall back.
        if (stop.stop_requested() || configuration.fallbackStrategy.empty()) throw;
        // The failure is only stored here. The fallback runs once the handler has ended, and its
        // own errors leave the step directly.
        modelFailure = std::current_exception();
    }
    if (modelFailure) {
        answer = fallbackAnswer(request, context, configuration.fallbackStrategy, messageOf(modelFailure), stop);
    }

    // What a call cost is the provider's usage at our prices, never a figure the model wrote into
    // its own answer; the workflow's fixed outputs may still set one.
    if (answer.source != AnswerSource::fallback) answer.value.erase(std::string(costKey));
    // Shaping follows the erase because a "result_key" puts the model's object one level down,
    // where erasing by key would no longer reach its cost entry.
    WorkflowValueObject outputs = shapedLLMOutput(std::move(answer.value), context, step);
    addCost(outputs, answer);
    return nativeStepResult(auditInput(context, configuration, route), std::move(outputs), startedAt, *services.clock);
}

// Judges the spelling alone and never touches the disk. " prompts/a.txt " comes back as
// "prompts/a.txt", while "prompts//a.txt" and "a/../b" are refused.
std::string validateRelativeWorkflowPath(std::string_view path) {
    const auto invalid = [&] { return WorkflowLoaderError::invalidResourcePath("Invalid bundled path: " + std::string(path)); };
    const std::string_view trimmed = Text::trim(path);
    // The split below knows only "/", so "a\..\b" would pass as one harmless piece although some
    // platforms read it as three.
    if (trimmed.empty() || trimmed.starts_with('/') || trimmed.starts_with('~') ||
        trimmed.find('\\') != std::string_view::npos) {
        throw invalid();
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = trimmed.find('/', start);
        const std::string_view piece =
            trimmed.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // A trailing slash is caught here too: for "a/" the second round starts at the end of the
        // text and gets an empty piece.
        if (piece.empty() || piece == "." || piece == "..") throw invalid();
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return std::string(trimmed);
}

std::string bundledText(std::string_view relativePath, const WorkflowBundleReference& reference) {
    const std::string validated = validateRelativeWorkflowPath(relativePath);
    // Normalising works on the text of the paths and resolves no links, which is why links get a
    // test of their own further down.
    const fs::path root = reference.directoryURL.lexically_normal();
    const fs::path file = (root / validated).lexically_normal();
    if (!FileSystem::isLexicallyUnder(root, file)) {
        throw WorkflowLoaderError::invalidResourcePath("Invalid bundled prompt path: " + std::string(relativePath));
    }
    std::error_code error;
    // With an error_code, a path that cannot be examined counts as not existing instead of
    // throwing a filesystem error.
    if (!fs::exists(file, error)) {
        throw WorkflowLoaderError::invalidResourcePath("Missing bundled prompt path: " + validated);
    }
    // A link anywhere below the bundle folder could hand the model a file from outside it.
    if (FileSystem::hasSymlinkBelow(root, file)) {
        throw WorkflowLoaderError::invalidResourcePath("Invalid bundled prompt symlink: " + validated);
    }
    std::string text = FileSystem::readFile(file, FileSystem::workflowFileReadLimit);
    // Rendering copies the template's bytes as they are, so invalid UTF-8 would otherwise go
    // straight into the prompt.
    if (!Text::isValidUTF8(text)) {
        throw std::runtime_error("The prompt template " + validated + " is not UTF-8 text");
    }
    return text;
}

// A text value keeps its JSON quotes and escapes, so templates need no quotes of their own around
// a placeholder.
std::string promptJSONString(const WorkflowValue& value) { return AuditPayloadEncoder::encode(value.toJSON()); }

// One pass from left to right. For "Hi {{name}}!" with the name "Ann", the opening is found at 3,
// "Hi " is copied, the quoted name follows, position becomes 3 + 8 = 11 and the tail "!" ends the
// prompt.
std::string renderPromptTemplate(std::string_view templateText, const WorkflowValueObject& context) {
    WorkflowValueObject values = context;
    // Built from the untouched context, so the object does not contain itself. A "context" entry
    // of the caller's is hidden under this name but remains inside the inserted object.
    values.insert_or_assign("context", WorkflowValue::object(context));

    // Every placeholder spelling with its replacement, converted up front so that a value with no
    // JSON form fails the rendering whether or not the template names it.
    std::vector<std::pair<std::string, std::string>> placeholders;
    placeholders.reserve(values.size() * 2);
    for (const auto& [key, value] : values) {
        std::string json = promptJSONString(value);
        // The first spelling copies the text and the second takes it over; swapped, the copy would
        // read a moved-from string.
        placeholders.emplace_back("{{" + key + "}}", json);
        placeholders.emplace_back("{{ " + key + " }}", std::move(json));
    }

    std::string prompt;
    prompt.reserve(templateText.size());
    std::size_t position = 0;
    while (position < templateText.size()) {
        const std::size_t open = templateText.find("{{", position);
        if (open == std::string_view::npos) break;
        prompt.append(templateText.substr(position, open - position));
        const std::string_view rest = templateText.substr(open);
        // Points into the list of placeholders, which no longer changes once scanning has begun.
        const std::pair<std::string, std::string>* match = nullptr;
        for (const auto& placeholder : placeholders) {
            // The longest spelling wins when keys overlap ("{{a}}" inside "{{a}}b}}").
            if (rest.starts_with(placeholder.first) && (!match || placeholder.first.size() > match->first.size()))
                match = &placeholder;
        }
        if (match) {
            prompt.append(match->second);
            position = open + match->first.size();
        } else {
            // Only one brace is copied, so the search resumes at the second. In "{{{a}}" with the
            // key "a", nothing matches at 0 and the placeholder is found at 1. Unknown
            // placeholders stay in the prompt as written.
            prompt.push_back('{');
            position = open + 1;
        }
    }
    // Adds what follows the last match, or the whole template when it has no "{{". After a
    // placeholder at the very end the tail is empty.
    prompt.append(templateText.substr(std::min(position, templateText.size())));
    return prompt;
}

// Null and other kinds give an empty list, so an unset key simply means no rounds for the caller's
// loop. "date, ,url" gives "date" and "url"; duplicates are kept.
std::vector<std::string> stringList(const WorkflowValue* value) {
    std::vector<std::string> list;
    const auto add = [&](std::string_view piece) {
        const std::string_view trimmed = Text::trim(piece);
        if (!trimmed.empty()) list.emplace_back(trimmed);
    };
    if (!value) return list;
    if (value->kind() == WorkflowValue::Kind::String) {
        const std::string_view text = value->asString();
        std::size_t start = 0;
        while (start <= text.size()) {
            const std::size_t comma = text.find(',', start);
            add(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
    } else if (value->kind() == WorkflowValue::Kind::Array) {
        // Elements are not split at commas: ["a,b"] gives the one entry "a,b".
        for (const WorkflowValue& element : value->asArray()) {
            if (element.kind() == WorkflowValue::Kind::String) add(element.asString());
        }
    }
    return list;
}

// The order of the layers decides who wins a shared key: the context's value replaces the model's,
// a static one replaces both, and a count replaces all three.
WorkflowValueObject shapedLLMOutput(WorkflowValueObject modelOutput, const WorkflowValueObject& context,
                                    const FlowStep& step) {
    WorkflowValueObject outputs;
    // Under a result key the later layers can replace the model's object as a whole, but not a
    // single field in it.
    if (auto resultKey = trimmedConfigString(step, "result_key")) {
        outputs.emplace(std::move(*resultKey), WorkflowValue::object(std::move(modelOutput)));
    } else {
        outputs = std::move(modelOutput);
    }

    for (const std::string& key : stringList(configValue(step, "passthrough_context_keys"))) {
        // A key that the context lacks is skipped, so a value the model gave for it stays.
        if (const auto found = context.find(key); found != context.end()) outputs.insert_or_assign(key, found->second);
    }

    if (const WorkflowValue* statics = configValue(step, "static_outputs");
        statics && statics->kind() == WorkflowValue::Kind::Object) {
        for (const auto& [key, value] : statics->asObject()) outputs.insert_or_assign(key, value);
    }

    if (const WorkflowValue* counts = configValue(step, "count_outputs");
        counts && counts->kind() == WorkflowValue::Kind::Object) {
        // The key names the output and the value names the context's array: {"article_count":
        // "articles"} with three articles gives 3. An empty array gives 0, while a missing or
        // different value adds no output at all.
        for (const auto& [outputKey, contextKey] : counts->asObject()) {
            if (contextKey.kind() != WorkflowValue::Kind::String) continue;
            const auto found = context.find(contextKey.asString());
            if (found == context.end() || found->second.kind() != WorkflowValue::Kind::Array) continue;
            outputs.insert_or_assign(outputKey,
                                     WorkflowValue::integer(static_cast<std::int64_t>(found->second.asArray().size())));
        }
    }
    return outputs;
}

}  // namespace vantrel
