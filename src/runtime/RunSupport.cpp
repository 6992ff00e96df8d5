/*
 * Helpers around running a workflow: staging folders, the runtime and entrypoint of script steps,
 * the result of the approval step, the total LLM cost and the list of final files. Settings are
 * looked up in a fixed order, the block's declaration before the step's config and the config
 * before the step's action, and a script step for which none gives a usable value is refused with
 * an error. Numbers are read leniently from integers, doubles or texts. Staging folders are laid
 * out as workflow, then run, and the cleanup depends on that depth.
 */
#include "runtime/RunSupport.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/AppSupportPaths.h"
#include "core/base/DecodingError.h"
#include "core/base/FileSystem.h"
#include "core/base/Text.h"
#include "core/workflow/WorkflowLoader.h"
#include "runtime/StepInputs.h"

namespace fs = std::filesystem;

namespace vantrel {
namespace {

// A text value under `key` in an optional map; values of other kinds count as absent.
const std::string* textValue(const std::optional<WorkflowValueObject>& map, const std::string& key) {
    if (!map) return nullptr;
    const auto found = map->find(key);
    if (found == map->end() || found->second.kind() != WorkflowValue::Kind::String) return nullptr;
    // Points into the map, so it is valid only as long as the map is alive and unchanged.
    return &found->second.asString();
}

// The whole text as a double in the C locale, std::from_chars style plus a leading "+".
std::optional<double> wholeDouble(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        // from_chars takes a leading minus itself, so without this check "+-5" would be read as
        // -5.
        if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The number must use up the whole text: "1.5" is accepted, "1.5x" is not. A value out of a
    // double's range is refused too, but "inf" and "nan" do parse.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

std::optional<double> costValue(const WorkflowValue& value) {
    std::optional<double> cost;
    switch (value.kind()) {
    case WorkflowValue::Kind::Int: cost = static_cast<double>(value.asInt()); break;
    case WorkflowValue::Kind::Double: cost = value.asDouble(); break;
    case WorkflowValue::Kind::String: cost = wholeDouble(Text::trim(value.asString())); break;
    default: break;
    }
    // A NaN or infinite cost is no cost: it would also make the audit run unwritable.
    if (cost && !std::isfinite(*cost)) return std::nullopt;
    return cost;
}

}  // namespace

fs::path makeGenericStagingDirectory(const std::string& workflowID) {
    // The identifier becomes a folder name below, so it has to be checked before the path is built
    // from it.
    FileSystem::requireSafePathComponent(workflowID, "workflow identifier");
    // The random last part gives each run a folder of its own, even when the same workflow runs
    // twice at once.
    const fs::path folder = AppSupportPaths::appSupportDirectory() / "staging" / "generic" / workflowID / UUID::random().text();
    fs::create_directories(folder);
    return folder;
}

// Clears staging/generic run by run, sparing the folders in `keep`. File errors are not reported:
// what cannot be listed or deleted stays until a later call.
void removeLeftoverStagingDirectories(const std::vector<fs::path>& keep) {
    std::error_code error;
    fs::path generic;
    try {
        generic = AppSupportPaths::appSupportDirectory() / "staging" / "generic";
    } catch (const std::exception&) {
        return;
    }
    // Paths are collected before anything is deleted, because whether a directory iterator notices
    // changes made during the walk is unspecified.
    std::vector<fs::path> flowFolders;
    for (fs::directory_iterator it(generic, error), end; !error && it != end; it.increment(error)) {
        // symlink_status does not follow links, so a link to a directory is not entered and
        // nothing behind it is deleted.
        if (it->symlink_status(error).type() == fs::file_type::directory) flowFolders.push_back(it->path());
    }
    for (const fs::path& flowFolder : flowFolders) {
        std::vector<fs::path> runFolders;
        for (fs::directory_iterator it(flowFolder, error), end; !error && it != end; it.increment(error)) {
            runFolders.push_back(it->path());
        }
        error.clear();
        for (const fs::path& runFolder : runFolders) {
            const bool kept = std::any_of(keep.begin(), keep.end(), [&](const fs::path& folder) {
                // Tested both ways: a kept folder may lie inside this run folder, where remove_all
                // would take it along, or the run folder may lie inside a kept one.
                return FileSystem::isLexicallyUnder(runFolder, folder) || FileSystem::isLexicallyUnder(folder, runFolder);
            });
            if (!kept) fs::remove_all(runFolder, error);
        }
        fs::remove(flowFolder, error);  // only goes when nothing is left in it
    }
}

std::optional<ScriptRuntime> scriptRuntimeFromBlockRuntime(std::string_view blockRuntime) {
    // Surrounding whitespace is ignored but case counts, so " node " matches and "Node" does not.
    const std::string_view text = Text::trim(blockRuntime);
    if (text == "python" || text == "managed_runtime.python") return ScriptRuntime::python;
    if (text == "node" || text == "managed_runtime.node") return ScriptRuntime::node;
    return std::nullopt;
}

ScriptRuntime scriptRuntime(const std::optional<BlockExecutionDefinition>& execution, const FlowStep& step) {
    if (execution && execution->runtime) {
        const std::string declared(Text::trim(*execution->runtime));
        if (!declared.empty()) {
            if (const auto runtime = scriptRuntimeFromBlockRuntime(declared)) return *runtime;
            // A runtime that is declared but unknown is an error and does not fall back to the
            // step; only an absent or blank one does.
            throw WorkflowLoaderError::invalidResourcePath("Unsupported block runtime " + declared + " for step " + step.id);
        }
    }
    return scriptRuntime(step);
}

ScriptRuntime scriptRuntime(const FlowStep& step) {
    const std::string* text = textValue(step.config, "runtime");
    // The action is asked only when the config has no text here. A config text that names no known
    // runtime therefore ends in the error below, even if the action has a valid one.
    if (!text) text = textValue(step.action, "runtime");
    if (text) {
        if (const auto runtime = scriptRuntimeFromText(*text)) return *runtime;
    }
    throw WorkflowLoaderError::invalidResourcePath("Missing runtime for step " + step.id);
}

std::string scriptEntrypoint(const std::optional<BlockExecutionDefinition>& execution, const FlowStep& step) {
    if (execution && execution->entrypoint) {
        const std::string_view declared = Text::trim(*execution->entrypoint);
        // The block's entrypoint is returned trimmed, while the step's own is returned exactly as
        // written.
        if (!declared.empty()) return std::string(declared);
    }
    return scriptEntrypoint(step);
}

std::string scriptEntrypoint(const FlowStep& step) {
    if (const std::string* text = textValue(step.config, "entrypoint")) return *text;
    if (const std::string* text = textValue(step.action, "entrypoint")) return *text;
    throw WorkflowLoaderError::invalidResourcePath("Missing entrypoint for step " + step.id);
}

std::optional<double> timeIntervalValue(const WorkflowValue& value) {
    switch (value.kind()) {
    case WorkflowValue::Kind::Int: return static_cast<double>(value.asInt());
    case WorkflowValue::Kind::Double: return value.asDouble();
    // Unlike a cost, the text is not trimmed, so "5" gives 5 but " 5" gives nothing.
    case WorkflowValue::Kind::String: return wholeDouble(value.asString());
    default: return std::nullopt;
    }
}

GenericScriptStepRunResult approvalStepResult(const std::vector<ApprovalProposal>& approvedItems,
                                              const RuntimeClock& clock) {
    // Taken before the table is built, so that the step's measured time can include that work.
    const auto startedAt = clock.steadyNow();
    WorkflowValueObject input{{"approved_count", WorkflowValue::integer(static_cast<std::int64_t>(approvedItems.size()))}};
    WorkflowValueObject output{{"approved_table", approvalProposalsValue(approvedItems)}};
    return nativeStepResult(input, std::move(output), startedAt, clock);
}

double llmCostUSD(const StepOutputsByStep& stepOutputs, const std::vector<std::string>& stepOrder) {
    double total = 0;
    std::set<std::string> counted;
    const auto add = [&](const std::string& stepID) {
        // A step can appear in the order and again in the outputs; the set makes it count once.
        if (!counted.insert(stepID).second) return;
        const auto outputs = stepOutputs.find(stepID);
        if (outputs == stepOutputs.end()) return;
        const auto cost = outputs->second.find("llm_cost_usd");
        if (cost == outputs->second.end()) return;
        // A cost is never negative, and no sum of costs may stop being a number.
        const auto value = costValue(cost->second);
        if (value && *value > 0 && std::isfinite(total + *value)) total += *value;
    };
    // Steps in the given order come first, then those that have outputs but are missing from it.
    // With the order a, b and costs a 0.10, b 0.20 and c 0.05, the total is 0.35.
    for (const std::string& stepID : stepOrder) add(stepID);
    for (const auto& [stepID, outputs] : stepOutputs) add(stepID);
    return total;
}

std::vector<std::string> finalFiles(std::string_view standardOutput) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // A missing last newline is handled by clamping the end to the text's size, after which start
    // moves past it and the loop stops. Empty lines are dropped: "a\n\nb" gives "a" and "b".
    while (start <= standardOutput.size()) {
        const std::size_t end = std::min(standardOutput.find('\n', start), standardOutput.size());
        if (end > start) lines.push_back(standardOutput.substr(start, end - start));
        start = end + 1;
    }
    // Searched from the end, so the last line that is a JSON object with the key wins and ordinary
    // output after it does no harm.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        WorkflowValue value;
        try {
            value = WorkflowValue::parseJSON(*line);
        } catch (const DecodingError&) {
            continue;
        }
        // A line such as "42" is valid JSON but not an object, so the search goes on above it.
        if (value.kind() != WorkflowValue::Kind::Object || value.asObject().empty()) continue;
        const auto files = value.asObject().find("final_files");
        if (files == value.asObject().end()) continue;

        const auto mismatch = [] {
            return DecodingError(DecodingError::Kind::TypeMismatch, "final_files", "Expected a list of texts");
        };
        // Once the key is found, a wrong type fails the call; an earlier line with a proper list
        // is not tried.
        if (files->second.kind() != WorkflowValue::Kind::Array) throw mismatch();
        std::vector<std::string> paths;
        for (const WorkflowValue& element : files->second.asArray()) {
            if (element.kind() != WorkflowValue::Kind::String) throw mismatch();
            paths.push_back(element.asString());
        }
        return paths;
    }
    // The caller gets the same empty list here as for a script that reported an empty final_files.
    return {};
}

std::vector<std::string> finalFiles(const GenericScriptWorkflowRunResult& result) { return finalFiles(result.stdout); }

}  // namespace vantrel
