/*
 * Prepares the folder context that later steps of a run work with: target folder, preview folder,
 * naming examples and a reference time. runContextPrepareStep first settles the reference date,
 * because both folder templates are rendered with it, and then gathers examples from the rendered
 * read folder. It publishes the record under "folder_context" in its output. folderContext reads
 * that record back from the collected step outputs, or builds a reduced one from a staging
 * directory.
 */
#include "runtime/steps/ContextSteps.h"

#include <algorithm>
#include <iterator>
#include <system_error>
#include <utility>

#include "core/base/DecodingError.h"
#include "core/base/FileSystem.h"
#include "core/base/Text.h"
#include "core/workflow/WorkflowLoader.h"
#include "environment/LocalCalendar.h"
#include "runtime/GenericWorkflowErrors.h"
#include "runtime/StepInputs.h"
#include "runtime/steps/StepTemplates.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

// The years whose months the clock can hold (nanoseconds since 1970 in 64 bits reach from late
// 1677 to early 2262).
constexpr int earliestTargetYear = 1678;
// The limits are the outermost complete years: 1677 and 2262 are only partly covered, so some of
// their months would overflow the clock.
constexpr int latestTargetYear = 2261;

// A moment the calendar cannot express becomes an empty text, not an error.
std::string minuteText(RuntimeClock::WallTime moment) {
    return LocalCalendar().minuteKey(moment).value_or(std::string());
}

// The trimmed text of a required action key, or the step's "Missing action.<key>" error.
std::string requiredActionText(const FlowStep& step, const std::string& key) {
    // A missing action, a missing key, a value that is not a string and a blank text all fall
    // through to the same error.
    if (step.action) {
        const auto found = step.action->find(key);
        if (found != step.action->end() && found->second.kind() == WorkflowValue::Kind::String) {
            const std::string_view trimmed = Text::trim(found->second.asString());
            if (!trimmed.empty()) return std::string(trimmed);
        }
    }
    throw WorkflowLoaderError::invalidResourcePath("Missing action." + key + " for step " + step.id);
}

// A missing action key fails before any rendering. `what` is the readable folder name handed to
// absolutePath with the rendered text.
std::string renderedFolder(const FlowStep& step, const std::string& key, std::string_view what,
                           const StepOutputsByStep& stepOutputs, const ClientProfile& profile,
                           RuntimeClock::WallTime referenceDate) {
    const std::string rendered =
        StepTemplates::renderTemplate(requiredActionText(step, key), stepOutputs, profile, referenceDate);
    return StepTemplates::absolutePath(rendered, what);
}

std::vector<std::string> bundledNamingExamples(const fs::path& workflowDirectory) {
    const fs::path dataset = workflowDirectory / "data" / "default_naming_examples.json";
    std::error_code error;
    // With an error_code, exists() returns false instead of throwing, so a path that cannot be
    // examined is reported as a missing dataset too.
    if (!fs::exists(dataset, error)) throw GenericNativeWorkflowError::missingBundledDataset();

    const WorkflowValue value = WorkflowValue::parseJSON(FileSystem::readFile(dataset, FileSystem::workflowFileReadLimit));
    if (value.kind() != WorkflowValue::Kind::Array) {
        throw DecodingError(DecodingError::Kind::TypeMismatch, "default_naming_examples.json",
                            "Expected an array of texts.");
    }
    std::vector<std::string> names;
    const WorkflowValueArray& elements = value.asArray();
    // One element that is not a text fails the whole list, and its zero-based index goes into the
    // error: a bad third element is reported at "default_naming_examples.json[2]". An empty array
    // is accepted and gives no names.
    for (std::size_t index = 0; index < elements.size(); ++index) {
        if (elements[index].kind() != WorkflowValue::Kind::String) {
            throw DecodingError(DecodingError::Kind::TypeMismatch,
                                "default_naming_examples.json[" + std::to_string(index) + "]", "Expected a text.");
        }
        names.push_back(elements[index].asString());
    }
    return names;
}

WorkflowValue stringArray(const std::vector<std::string>& texts) {
    WorkflowValueArray elements;
    elements.reserve(texts.size());
    for (const std::string& text : texts) elements.push_back(WorkflowValue::string(text));
    return WorkflowValue::array(std::move(elements));
}

}  // namespace

std::optional<RuntimeClock::WallTime> targetReferenceDate(const std::optional<std::string>& text) {
    const std::string trimmed(Text::trim(text.value_or(std::string())));
    // Blank or absent text means that no month was chosen, which is not an error; the caller picks
    // its own date.
    if (trimmed.empty()) return std::nullopt;

    std::string digits;
    // Dashes are dropped wherever they stand, so "2024-03" and "202403" both become "202403".
    // "2024-3" leaves five digits and is rejected, as the month needs its leading zero.
    std::remove_copy(trimmed.begin(), trimmed.end(), std::back_inserter(digits), '-');
    const bool wellFormed = digits.size() == 6 && std::all_of(digits.begin(), digits.end(), [](char c) {
                                return c >= '0' && c <= '9';
                            });
    // Must precede the std::stoi calls: with exactly six digits they can neither throw nor
    // overflow. The error quotes the trimmed text with its dashes, as the user entered it.
    if (!wellFormed) throw GenericNativeWorkflowError::invalidTargetYearMonth(trimmed);

    const int year = std::stoi(digits.substr(0, 4));
    const int month = std::stoi(digits.substr(4, 2));
    if (month < 1 || month > 12 || year < earliestTargetYear || year > latestTargetYear) {
        throw GenericNativeWorkflowError::invalidTargetYearMonth(trimmed);
    }
    // Midnight on the first day of the month, in local time. "2024-03" gives 1 March 2024, 00:00.
    const std::optional<RuntimeClock::WallTime> firstDay = LocalCalendar().date(year, month, 1, 0, 0);
    if (!firstDay) throw GenericNativeWorkflowError::invalidTargetYearMonth(trimmed);
    return firstDay;
}

std::vector<std::string> namingExamples(const fs::path& folder, const fs::path& workflowDirectory) {
    std::error_code error;
    if (fs::exists(folder, error)) {
        std::vector<std::string> names;
        for (const FileSystem::DirectoryEntry& entry : FileSystem::listDirectory(folder)) {
            // A name that is not UTF-8 cannot travel in JSON; it is no use as an example anyway.
            if (Text::isValidUTF8(entry.name)) names.push_back(entry.name);
        }
        // A folder that exists but yields no usable name is treated like a missing one, so both
        // fall back to the bundled examples.
        if (!names.empty()) return names;
    }
    return bundledNamingExamples(workflowDirectory);
}

FolderWorkflowContext folderContext(const StepOutputsByStep& stepOutputs,
                                    const std::optional<fs::path>& fallbackStagingDirectory,
                                    const RuntimeClock& clock) {
    // A published context wins over the fallback directory. Once the key is found its record is
    // decoded and returned directly, so the fallback covers only a missing step or key.
    if (const auto setup = stepOutputs.find(std::string(folderContextStepID)); setup != stepOutputs.end()) {
        if (const auto context = setup->second.find("folder_context"); context != setup->second.end()) {
            return recordFromStepOutput<FolderWorkflowContext>(context->second);
        }
    }
    if (!fallbackStagingDirectory) throw WorkflowLoaderError::invalidResourcePath("Missing folder context");
    // The reduced context uses the staging directory itself as target folder, has no naming
    // examples and carries the current time, not a chosen target month. The previews path is only
    // named here, not created.
    return FolderWorkflowContext{fallbackStagingDirectory->string(), (*fallbackStagingDirectory / "previews").string(),
                                 {}, minuteText(clock.wallNow())};
}

GenericScriptStepRunResult runContextPrepareStep(const WorkflowBundleReference& reference, const FlowStep& step,
                                                 const StepOutputsByStep& stepOutputs,
                                                 const ClientProfileDocument& clientProfile,
                                                 const fs::path& stagingDirectory, const EngineServices& services) {
    const RuntimeClock& clock = *services.clock;
    // Two clocks for two purposes: the steady time goes to nativeStepResult as the step's start,
    // while the wall time is the fallback reference date.
    const RuntimeClock::SteadyTime startedAt = clock.steadyNow();
    const RuntimeClock::WallTime startedWall = clock.wallNow();
    const ClientProfile& profile = clientProfile.clientProfile;

    // One date serves both folder templates and the recorded timestamp, so they cannot fall in
    // different months. Without a target month it is the moment the step started.
    const RuntimeClock::WallTime referenceDate =
        targetReferenceDate(profile.gmail.targetYearMonth).value_or(startedWall);
    const std::string targetFolder =
        renderedFolder(step, "target_folder", "Target folder", stepOutputs, profile, referenceDate);
    const std::string readFolder = renderedFolder(step, "read_folder", "Read folder", stepOutputs, profile, referenceDate);

    // The name "previews" must match the one in folderContext's fallback. An existing folder is
    // fine; if it cannot be created, the exception ends the step before any examples are read.
    const fs::path previewFolder = stagingDirectory / "previews";
    fs::create_directories(previewFolder);

    const std::vector<std::string> examples = namingExamples(readFolder, reference.directoryURL);
    const std::string referenceTimestamp = minuteText(referenceDate);
    // Filled by position, and three of the four fields take strings, so swapping two of them would
    // still compile.
    const FolderWorkflowContext context{targetFolder, previewFolder.string(), examples, referenceTimestamp};

    const WorkflowValueObject input{
        {"target_folder", WorkflowValue::string(targetFolder)},
        {"read_folder", WorkflowValue::string(readFolder)},
        {"reference_timestamp", WorkflowValue::string(referenceTimestamp)},
    };
    // folderContext looks for the key "folder_context" under folderContextStepID, so renaming the
    // key here means changing it there as well.
    WorkflowValueObject output{
        {"naming_examples", stringArray(examples)},
        {"folder_context", stepOutputValue(context)},
    };
    return nativeStepResult(input, std::move(output), startedAt, clock);
}

}  // namespace vantrel
