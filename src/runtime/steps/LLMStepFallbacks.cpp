/*
 * Produces the object that stands in for a model's answer, either assembled in memory from the
 * context's articles or printed by a script of the workflow's bundle. The script path checks the
 * script's location and settings first, then installs dependencies, encodes the input envelope,
 * runs the script and decodes its standard output. Its errors leave as exceptions, and neither way
 * turns to the other when it fails. No state is kept here between calls; what the two share is the
 * context and the reason handed in by the step.
 */
#include "runtime/steps/LLMStepFallbacks.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/AppSupportPaths.h"
#include "core/base/FileSystem.h"
#include "core/base/Text.h"
#include "core/scripts/ScriptRunner.h"
#include "core/workflow/WorkflowLoader.h"
#include "environment/ScriptDependencyInstaller.h"
#include "runtime/GenericWorkflowErrors.h"
#include "runtime/LLMRouteResolver.h"
#include "runtime/RunSupport.h"
#include "runtime/StepInputs.h"
#include "runtime/steps/LLMGenerateStructuredStep.h"

namespace vantrel {
namespace fs = std::filesystem;

namespace {

// Both limits count from the start of the same list, so the key points cover the first eight of
// the articles listed as entries.
constexpr std::size_t keyPointLimit = 8;
constexpr std::size_t articleLimit = 10;
constexpr double defaultFallbackTimeoutSeconds = 30;

// The pointer refers into the step's config and must not outlive it; null means no config or no
// such key.
const WorkflowValue* configValue(const FlowStep& step, const std::string& key) {
    if (!step.config) return nullptr;
    const auto found = step.config->find(key);
    return found == step.config->end() ? nullptr : &found->second;
}

// An article's text entry, trimmed; none when it is no text or blank.
std::optional<std::string> articleText(const WorkflowValueObject& article, const std::string& key) {
    const auto found = article.find(key);
    if (found == article.end() || found->second.kind() != WorkflowValue::Kind::String) return std::nullopt;
    const std::string_view trimmed = Text::trim(found->second.asString());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

WorkflowValueArray texts(const std::vector<std::string>& values) {
    WorkflowValueArray array;
    for (const std::string& value : values) array.push_back(WorkflowValue::string(value));
    return array;
}

// The script's standard output as its output envelope; anything else is not valid output.
ScriptBlockOutputEnvelope decodeFallbackOutput(const std::string& standardOutput) {
    // Parsing and reading the envelope share one try block, so broken JSON and well-formed JSON of
    // the wrong shape end in the same error.
    try {
        return scriptBlockOutputEnvelopeFromJSON(detail::parseScriptOutput(standardOutput));
    } catch (const std::exception&) {
        const bool printable = !standardOutput.empty() && Text::isValidUTF8(standardOutput);
        throw ScriptRunnerError::invalidJSONOutput(printable ? standardOutput : "<empty stdout>");
    }
}

// The dependency folder of the workflow for the runtime, created when missing.
fs::path dependencyDirectory(const std::string& workflowID, ScriptRuntime runtime) {
    // Whatever is not python takes the node folder, which fits because fallbackRuntime returns
    // only these two.
    return runtime == ScriptRuntime::python ? AppSupportPaths::pythonDependenciesDirectory(workflowID)
                                            : AppSupportPaths::nodeDependenciesDirectory(workflowID);
}

}  // namespace

// Numbers are not converted: the text " YES " or "1" gives true, but a numeric 1 gives none.
std::optional<bool> boolValue(const WorkflowValue& value) {
    if (value.kind() == WorkflowValue::Kind::Bool) return value.asBool();
    if (value.kind() != WorkflowValue::Kind::String) return std::nullopt;
    const std::string folded = Text::caseFolded(Text::trim(value.asString()));
    if (folded == "true" || folded == "yes" || folded == "1") return true;
    if (folded == "false" || folded == "no" || folded == "0") return false;
    return std::nullopt;
}

WorkflowValueObject fallbackNewsBriefing(const WorkflowValueObject& context, const FlowStep& step,
                                         const std::string& reason) {
    // Holds pointers into the caller's context instead of copies, so the context must stay
    // unchanged while the briefing is built.
    std::vector<const WorkflowValueObject*> articles;
    if (const auto found = context.find("articles");
        found != context.end() && found->second.kind() == WorkflowValue::Kind::Array) {
        for (const WorkflowValue& element : found->second.asArray()) {
            // Elements that are no objects are dropped before counting, so they use up none of the
            // limits.
            if (element.kind() == WorkflowValue::Kind::Object) articles.push_back(&element.asObject());
        }
    }

    std::string date;
    if (const auto found = context.find("date"); found != context.end() && found->second.kind() == WorkflowValue::Kind::String)
        date = found->second.asString();
    std::string prefix = "News";
    if (const WorkflowValue* value = configValue(step, "fallback_headline_prefix");
        value && value->kind() == WorkflowValue::Kind::String) {
        prefix = value->asString();
    }

    std::vector<std::string> keyPoints;
    WorkflowValueArray entries;
    // Runs to the larger limit while each list checks its own: with 12 articles, indexes 0 to 9
    // are visited and give 8 key points and 10 entries.
    for (std::size_t index = 0; index < articles.size() && index < std::max(keyPointLimit, articleLimit); ++index) {
        const WorkflowValueObject& article = *articles[index];
        // An article without a title keeps its place in both lists with an empty one.
        const std::string title = articleText(article, "title").value_or("");
        // A section "Tech" and a title "Chips" give "Tech: Chips"; without a section it is "News:
        // Chips", whatever headline prefix is set.
        if (index < keyPointLimit) keyPoints.push_back(articleText(article, "section").value_or("News") + ": " + title);
        if (index < articleLimit) {
            // The one-line text uses the title when the summary is missing or blank, so it is
            // empty only when both are.
            entries.push_back(WorkflowValue::object({
                {"title", WorkflowValue::string(title)},
                {"title_zh", WorkflowValue::string(title)},
                {"one_line", WorkflowValue::string(articleText(article, "summary").value_or(title))},
                {"url", WorkflowValue::string(articleText(article, "url").value_or(""))},
            }));
        }
    }

    // With the date "Monday" and no prefix set, the headline reads "News Monday daily briefing".
    // Lists that no rule here can fill are still present, but empty.
    WorkflowValueObject briefing{
        {"headline", WorkflowValue::string(prefix + " " + date + " daily briefing")},
        {"executive_summary",
         WorkflowValue::string("App LLM provider isn't configured or failed to respond, so falling back to a "
                               "rule-based summary. Reason: " + reason)},
        {"key_points", WorkflowValue::array(texts(keyPoints))},
        {"market_implications", WorkflowValue::array()},
        {"articles", WorkflowValue::array(std::move(entries))},
    };
    // Comparing the optional with true treats an unreadable flag like false, and the key is then
    // left out altogether.
    if (const WorkflowValue* riskWatch = configValue(step, "include_risk_watch");
        riskWatch && boolValue(*riskWatch) == true) {
        briefing.emplace("risk_watch", WorkflowValue::array());
    }
    return briefing;
}

// The default applies only to a missing or non-text value. Blank text is trimmed to nothing and
// refused, and so is "Python", since case counts.
ScriptRuntime fallbackRuntime(const FlowStep& step) {
    std::string runtime = "python";
    if (const WorkflowValue* value = configValue(step, "fallback_runtime");
        value && value->kind() == WorkflowValue::Kind::String) {
        runtime = std::string(Text::trim(value->asString()));
    }
    if (runtime == "python") return ScriptRuntime::python;
    if (runtime == "node") return ScriptRuntime::node;
    throw WorkflowLoaderError::invalidResourcePath("Unsupported fallback runtime " + runtime + " for step " + step.id);
}

double fallbackTimeoutSeconds(const FlowStep& step) {
    const WorkflowValue* value = configValue(step, "fallback_timeout_seconds");
    if (!value) return defaultFallbackTimeoutSeconds;
    const std::optional<double> seconds = timeIntervalValue(*value);
    // A value without a finite number is treated like a missing one: infinity gives 30, not an
    // unlimited run.
    return seconds && std::isfinite(*seconds) ? *seconds : defaultFallbackTimeoutSeconds;
}

ScriptBlockExecutionContext fallbackExecutionContext(const WorkflowStepRequest& request) {
    ScriptBlockExecutionContext context;
    context.workflowID = request.workflow.id;
    context.flowName = request.workflow.name;
    context.stepID = request.step.id;
    context.blockID = "fallback";
    if (request.step.block) {
        // A block text that does not parse must not stop the fallback, so the error ends here. As
        // parse throws before either field is set, the version keeps its initial value.
        try {
            const BlockReference block = BlockReference::parse(*request.step.block);
            context.blockID = block.id;
            context.blockVersion = block.version;
        } catch (const BlockReferenceError&) {
            context.blockID = *request.step.block;
        }
    }
    context.bundleRoot = request.reference.directoryURL.string();
    context.stagingDirectory = request.stagingDirectory.string();
    return context;
}

WorkflowValueObject scriptFallbackOutputs(const WorkflowStepRequest& request, const WorkflowValueObject& context,
                                          const std::string& reason, std::stop_token stop) {
    const FlowStep& step = request.step;
    const EngineServices& services = request.services;

    // The script, its path, the runtime and the time-out are settled before the installer is
    // called, so a wrong setting costs no installation.
    const WorkflowValue* scriptValue = configValue(step, "fallback_script");
    if (!scriptValue || scriptValue->kind() != WorkflowValue::Kind::String || Text::isBlank(scriptValue->asString()))
        throw GenericNativeWorkflowError::missingFallbackScript(step.id);
    const std::string scriptPath = validateRelativeWorkflowPath(Text::trim(scriptValue->asString()));
    // The script runs with the user's keys in its environment: it must be the bundle's own file.
    if (FileSystem::hasSymlinkBelow(request.reference.directoryURL, request.reference.directoryURL / scriptPath))
        throw WorkflowLoaderError::invalidResourcePath("Invalid bundled prompt symlink: " + scriptPath);
    const ScriptRuntime runtime = fallbackRuntime(step);
    const double timeoutSeconds = fallbackTimeoutSeconds(step);

    // Has to finish before the run, which uses the same workflow's dependency folder as its
    // working directory. The token is copied because the runner needs it as well.
    services.dependencyInstaller->installDependenciesIfNeeded(request.workflow.id, runtime, services.bundle, stop);

    ScriptBlockInputEnvelope envelope;
    // The script gets the same context that filled the prompt, together with the text of the
    // model's failure.
    envelope.inputs = {{"context", WorkflowValue::object(context)}, {"reason", WorkflowValue::string(reason)}};
    envelope.context = fallbackExecutionContext(request);

    ScriptInvocation invocation;
    invocation.workflowID = request.workflow.id;
    invocation.spec = ScriptSpec{runtime, scriptPath, timeoutSeconds};
    // The envelope is turned into text here, so later changes to it would not reach the script.
    invocation.inputJSON = encodeJSON(envelope);
    invocation.environment = runtimeEnvironment(request.workflow.id, step, runtime, request.settings,
                                                request.clientProfile, request.environmentOverrides,
                                                *services.routeResolver);
    // The script does not start in the bundle folder; it can learn that location from the bundle
    // root in the envelope's context.
    invocation.workingDirectory = dependencyDirectory(request.workflow.id, runtime);

    const ScriptResult result = services.runner->run(invocation, stop);
    // Only the envelope's outputs go back to the step. A cost figure among them is not erased as a
    // model's would be, since the step removes that key only from answers that are no fallback.
    return decodeFallbackOutput(result.standardOutput).outputs;
}

}  // namespace vantrel
