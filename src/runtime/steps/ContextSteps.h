#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/profile/ClientProfile.h"
#include "core/workflow/StepHandler.h"
#include "core/workflow/WorkflowBundleReference.h"
#include "core/workflow/WorkflowDocument.h"
#include "runtime/EngineResults.h"
#include "runtime/NativeStepRows.h"
#include "runtime/RuntimeClock.h"
#include "runtime/StepDispatching.h"

// The context steps ("context-prepare" and "context-load") give a receipts run its folders before
// anything is searched or filed: the target folder, the earlier folder whose file names guide the
// naming proposals, the previews folder in the run's staging folder and the reference month. They
// publish it all as the output "folder_context", which later steps find under the step id "setup".
namespace vantrel {

// The step id under which later steps look for the run's folder context.
inline constexpr std::string_view folderContextStepID = "setup";

// The context step. Reads `action.target_folder` and `action.read_folder` (path templates, see
// StepTemplates::renderTemplate), creates <staging>/previews, and returns the outputs
// "naming_examples" and "folder_context". Failures: WorkflowLoaderError for a missing or unusable
// setting or template, GenericNativeWorkflowError for a bad target month or a missing dataset,
// file-system and decoding errors as they come.
GenericScriptStepRunResult runContextPrepareStep(const WorkflowBundleReference& reference, const FlowStep& step,
                                                 const StepOutputsByStep& stepOutputs,
                                                 const ClientProfileDocument& clientProfile,
                                                 const std::filesystem::path& stagingDirectory,
                                                 const EngineServices& services);

// The first day, 00:00 local time, of a target year-month written "YYYY-MM" or "YYYYMM" (dashes
// anywhere are ignored, white space around it too); nothing when the text is absent or blank.
// Throws GenericNativeWorkflowError (invalidTargetYearMonth, with the trimmed text) otherwise, and
// for a year the clock cannot represent.
std::optional<RuntimeClock::WallTime> targetReferenceDate(const std::optional<std::string>& text);

// The names in the read folder (files and folders, not descending, hidden ones and names that
// are not UTF-8 left out) in code-point order; when the folder is absent or holds none, the
// workflow's data/default_naming_examples.json (an array of texts) in file order. Throws
// GenericNativeWorkflowError (missingBundledDataset) when that file is missing too.
std::vector<std::string> namingExamples(const std::filesystem::path& folder,
                                        const std::filesystem::path& workflowDirectory);

// The run's folder context: the output "folder_context" of the step "setup"; without one, the
// staging folder's own context (target = staging folder, previews inside it, no examples, the
// current minute), or WorkflowLoaderError "Missing folder context" without a staging folder.
FolderWorkflowContext folderContext(const StepOutputsByStep& stepOutputs,
                                    const std::optional<std::filesystem::path>& fallbackStagingDirectory,
                                    const RuntimeClock& clock);

}  // namespace vantrel
