#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/workflow/StepHandler.h"
#include "core/workflow/WorkflowDocument.h"
#include "runtime/EngineResults.h"
#include "runtime/NativeStepRows.h"
#include "runtime/RunRecords.h"
#include "runtime/StepDispatching.h"

// The filing step "native-file-write": every approved attachment is copied from the staging
// folder into the run's target folder under the name the user approved. Filing never loses a
// file: a name that is not one plain file name fails the step before anything is copied, each
// copy lands through a temporary file renamed into place, a destination holding other bytes (or
// already written by this step) is kept and the copy gets " (2)", " (3)"... before its
// extension, and a destination that is a folder or a link is refused.
namespace vantrel {

// The name of a filing's temporary copies in the target folder, before six random characters.
inline constexpr std::string_view filingTemporaryPrefix = ".vantrel-filing-";

// Removes the temporary copies that filings killed midway left in `folder`: only ours, only a
// minute old and only when no filing holds them. Best effort; a filing does it first in its folder.
void removeStaleFilingTemporaries(const std::filesystem::path& folder);

// One safe file name: not empty, not "." or "..", no "/" or NUL, no control character, at most
// 255 bytes. The approval table uses it to flag rows that cannot be filed.
bool isValidProposedName(std::string_view name);

// Inputs "approved_table" (approval rows) and "staged_files" (staged rows), paired by index; the
// target folder from the run's folder context (created when missing). Outputs "final_files"
// (the paths written, in table order) and "output_folder"; audit input "target_folder" and
// "approved_count".
GenericScriptStepRunResult runNativeFileWriteStep(const FlowStep& step, const StepOutputsByStep& stepOutputs,
                                                  const EngineServices& services);

// Copies each approved row's staged file into `targetFolder` (which must exist) and returns the
// paths written, in order. Failures: GenericNativeWorkflowError (invalidProposedName before
// anything is copied, missingStagedFile, unsafeFilingDestination) and file-system errors; the
// copies made before a failure stay.
std::vector<std::filesystem::path> fileApprovedAttachments(const std::vector<ApprovalProposal>& approved,
                                                           const std::vector<DownloadedFileRow>& stagedFiles,
                                                           const std::filesystem::path& targetFolder);

// The folder a run wrote into, from its step outputs: a step's non-empty text "output_folder",
// else the target folder of its "folder_context". Steps are visited in `stepOrder` (workflow
// order, unlisted steps after, by id) and the last one that names a folder wins.
std::optional<std::filesystem::path> outputFolder(const StepOutputsByStep& stepOutputs,
                                                  const std::vector<std::string>& stepOrder);

}  // namespace vantrel
