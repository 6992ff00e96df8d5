/*
 * Prepares what a step runs with and packs what a built-in step returns. Configured inputs pass
 * through resolvedInputs and resolvedInputValue, which call each other down through nested values
 * until resolvedTemplateString handles each text. Script steps get their variables from
 * runtimeEnvironment, where later writes replace earlier ones, so the order of its blocks matters.
 * The functions keep no state between calls: all they need comes in as arguments.
 */
#include "runtime/StepInputs.h"

#include <charconv>
#include <cmath>
#include <system_error>
#include <utility>
#include <vector>

#include "core/base/AppSupportPaths.h"
#include "core/base/Text.h"
#include "core/workflow/WorkflowLoader.h"
#include "runtime/AuditPayloadEncoder.h"
#include "runtime/GenericWorkflowErrors.h"
#include "runtime/LLMRouteResolver.h"
#include "services/GoogleOAuthClient.h"

namespace vantrel {
namespace {

constexpr std::string_view kDefaultLLMRole = "naming_proposal";
// This route name is an alias: scripts receive the full model id below in ANTHROPIC_MODEL, not the
// alias itself.
constexpr std::string_view kHostedAlias = "claude-sonnet";
constexpr std::string_view kHostedAliasModel = "claude-3-7-sonnet-20250219";
constexpr std::string_view kLocalRoutePrefix = "ollama:";

// Empty pieces are skipped, so "steps.read..outputs." gives "steps", "read", "outputs". A trailing
// dot leaves start equal to the size, which find accepts, and the loop then ends without adding a
// piece.
std::vector<std::string> expressionSegments(std::string_view expression) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= expression.size()) {
        const std::size_t dot = expression.find('.', start);
        const std::size_t end = dot == std::string_view::npos ? expression.size() : dot;
        if (end > start) segments.emplace_back(expression.substr(start, end - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return segments;
}

// Either sign is enough: a capability such as "llm.generate" counts whatever the route is. The
// prefix includes the dot and is matched with case, so "llm" alone does not count.
bool usesHostedLLM(const FlowStep& step, std::string_view route) {
    for (const std::string& capability : step.capabilities) {
        if (capability.starts_with("llm.")) return true;
    }
    return LLMRouteResolver::anthropicModel(route).has_value();
}

}  // namespace

// Keys are copied as they are; only values are resolved. A throw discards the partly filled map,
// so callers never see half-resolved inputs.
WorkflowValueObject resolvedInputs(const WorkflowValueObject& inputs, const StepOutputsByStep& stepOutputs) {
    WorkflowValueObject resolved;
    for (const auto& [key, value] : inputs) resolved.emplace(key, resolvedInputValue(value, stepOutputs));
    return resolved;
}

WorkflowValue resolvedInputValue(const WorkflowValue& value, const StepOutputsByStep& stepOutputs) {
    switch (value.kind()) {
    case WorkflowValue::Kind::Object: return WorkflowValue::object(resolvedInputs(value.asObject(), stepOutputs));
    case WorkflowValue::Kind::Array: {
        WorkflowValueArray elements;
        elements.reserve(value.asArray().size());
        for (const WorkflowValue& element : value.asArray()) elements.push_back(resolvedInputValue(element, stepOutputs));
        return WorkflowValue::array(std::move(elements));
    }
    // A text may come back as another kind, since a reference to a list output turns into that
    // list.
    case WorkflowValue::Kind::String: return resolvedTemplateString(value.asString(), stepOutputs);
    default: return value;
    }
}

WorkflowValue resolvedTemplateString(const std::string& text, const StepOutputsByStep& stepOutputs) {
    const std::string_view trimmed = Text::trim(text);
    // Four characters are the two brace pairs, which keeps the size() - 4 below from wrapping
    // around. "{{}}" gets through with an empty expression, yields no segments and is returned as
    // plain text by the next check.
    if (trimmed.size() < 4 || !trimmed.starts_with("{{") || !trimmed.ends_with("}}")) {
        return WorkflowValue::string(text);
    }
    // "{{ steps.read.outputs.files }}" becomes "steps.read.outputs.files" and so four segments,
    // with the step id at index 1 and the output name at index 3.
    const std::string expression(Text::trim(trimmed.substr(2, trimmed.size() - 4)));
    const std::vector<std::string> segments = expressionSegments(expression);
    if (segments.size() < 3 || segments[0] != "steps" || segments[2] != "outputs") {
        return WorkflowValue::string(text);
    }

    // From here the text counts as a reference, so a failed lookup throws instead of passing the
    // braces on as literal text.
    const auto step = stepOutputs.find(segments[1]);
    if (step == stepOutputs.end()) throw WorkflowLoaderError::invalidResourcePath("Missing outputs for step " + segments[1]);
    if (segments.size() == 3) return WorkflowValue::object(step->second);
    // Since dots separate segments, an output whose name contains a dot cannot be addressed:
    // "steps.read.outputs.a.b" has five segments and is refused.
    if (segments.size() > 4) throw WorkflowLoaderError::invalidResourcePath("Missing output " + expression);
    const auto output = step->second.find(segments[3]);
    if (output == step->second.end()) throw WorkflowLoaderError::invalidResourcePath("Missing output " + expression);
    // Returned as stored and not resolved again, so braces inside an earlier step's output stay
    // literal.
    return output->second;
}

GenericScriptStepRunResult nativeStepResult(const WorkflowValueObject& input, WorkflowValueObject output,
                                            RuntimeClock::SteadyTime startedAt, const RuntimeClock& clock) {
    GenericScriptStepRunResult result;
    // The two encoders differ on purpose: an input that cannot be encoded only leaves the audit
    // field absent, while a failing output encoding ends the call.
    result.inputJSON = AuditPayloadEncoder::encodeIfPossible(input);
    result.outputJSON = EngineJSONEncoder::encode(output);
    result.stdout = *result.outputJSON;
    result.previousOutput = result.outputJSON;
    // The move has to follow the encoding above, which still reads `output`.
    result.outputs = std::move(output);
    // The clock is read last, so the duration includes the time spent encoding.
    result.duration = secondsBetween(startedAt, clock.steadyNow());
    return result;
}

std::map<std::string, std::string> runtimeEnvironment(const std::string& workflowID, const FlowStep& step,
                                                      ScriptRuntime runtime, const AppSettings& settings,
                                                      const ClientProfileDocument& clientProfile,
                                                      const std::map<std::string, std::string>& overrides,
                                                      const LLMRouteResolver& routeResolver) {
    std::map<std::string, std::string> environment;

    const std::string ollamaURL(Text::trim(settings.ollamaURL));
    if (!ollamaURL.empty()) environment["OLLAMA_BASE_URL"] = ollamaURL;

    // The default role stays when the step has no config, no "llm_role", or one that is not a
    // text. A text replaces it as written, even an empty one.
    std::string role(kDefaultLLMRole);
    if (step.config) {
        if (const auto found = step.config->find("llm_role");
            found != step.config->end() && found->second.kind() == WorkflowValue::Kind::String) {
            role = found->second.asString();
        }
    }
    const std::string route = routeResolver.resolvedLLMRoute(role, workflowID, step, clientProfile);
    if (route.starts_with(kLocalRoutePrefix)) {
        // "ollama: llama3" gives the model "llama3". A bare "ollama:" leaves both the provider and
        // the model variable unset.
        const std::string model(Text::trim(std::string_view(route).substr(kLocalRoutePrefix.size())));
        if (!model.empty()) {
            environment["LLM_PROVIDER"] = "ollama";
            environment["OLLAMA_MODEL"] = model;
        }
    } else if (route == kHostedAlias) {
        environment["LLM_PROVIDER"] = "anthropic";
        environment["ANTHROPIC_MODEL"] = std::string(kHostedAliasModel);
    }

    // The key is a credential: only scripts that talk to the hosted model get it.
    const std::string apiKey(Text::trim(settings.anthropicAPIKey));
    if (!apiKey.empty() && usesHostedLLM(step, route)) environment["ANTHROPIC_API_KEY"] = apiKey;

    // Every runtime other than Python takes the Node branch.
    if (runtime == ScriptRuntime::python) {
        environment["PYTHONPATH"] = AppSupportPaths::pythonDependenciesDirectory(workflowID).string();
    } else {
        environment["NODE_PATH"] = (AppSupportPaths::nodeDependenciesDirectory(workflowID) / "node_modules").string();
    }

    // Runs last so that an override wins over any variable set above, the dependency path
    // included. The blank test only filters: a kept name is used untrimmed, and an empty value
    // still replaces the earlier one.
    for (const auto& [name, value] : overrides) {
        if (Text::isBlank(name)) continue;
        environment[name] = value;
    }
    return environment;
}

std::string liveGoogleAccessToken(const AppSettings& settings, GoogleOAuthClient& googleOAuthClient,
                                  std::stop_token stop) {
    // A connected account decides alone: this branch returns or throws, and never falls through to
    // the manual token.
    if (settings.googleAccount.isConnected()) {
        return googleOAuthClient.validAccessToken(settings.googleAccount.clientID,
                                                  settings.googleAccount.clientSecret, std::move(stop));
    }
    // Handed on trimmed: white space around a pasted token makes a malformed header.
    const std::string_view manualToken = Text::trim(settings.gmailAccessToken);
    // Copied into a string because the view points into the settings.
    if (!manualToken.empty()) return std::string(manualToken);
    throw GenericNativeWorkflowError::missingGmailAccessToken();
}

std::optional<std::int64_t> intValue(const WorkflowValue& value) {
    switch (value.kind()) {
    case WorkflowValue::Kind::Int: return value.asInt();
    case WorkflowValue::Kind::String: {
        std::string_view text = value.asString();
        // from_chars accepts a leading minus but no plus, so the plus is removed by hand. Without
        // the second check "+-5" would then read as -5. A lone "+" becomes empty and gives none.
        if (text.starts_with('+')) {
            text.remove_prefix(1);
            if (text.starts_with('-')) return std::nullopt;
        }
        if (text.empty()) return std::nullopt;
        std::int64_t number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, 10);
        // The end check refuses trailing characters: "12a" parses 12 but stops before the "a".
        // Overflow is reported through `error`, and a leading space fails because from_chars skips
        // none.
        if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
        return number;
    }
    case WorkflowValue::Kind::Double: {
        const double number = value.asDouble();
        // 2^63 is exactly representable; anything at or past it (or NaN) has no int64 reading.
        constexpr double limit = 9223372036854775808.0;
        // Must precede the cast, since converting an out-of-range double to an integer is
        // undefined behaviour. The lower bound itself, -2^63, is allowed. Then 2.9 gives 2 and
        // -2.9 gives -2.
        if (!std::isfinite(number) || number >= limit || number < -limit) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    default: return std::nullopt;
    }
}

}  // namespace vantrel
