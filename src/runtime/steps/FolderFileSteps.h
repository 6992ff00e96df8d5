#pragma once

#include <set>
#include <string>
#include <string_view>

#include "core/profile/ClientProfile.h"
#include "core/workflow/WorkflowDocument.h"
#include "core/workflow/WorkflowValue.h"
#include "runtime/EngineResults.h"
#include "runtime/StepDispatching.h"
#include "runtime/steps/WorkflowFolderSettings.h"

// The folder and file steps: "filesystem-input-file", "filesystem-input-folder" and
// "filesystem-output-folder". Each is one folder setting of its workflow. The path comes from the
// run's environment override named by the setting's environment key (the file or folder the user
// chose), else from the step's own default; overrides and defaults may hold {{ profile.<path> }}
// templates and a leading "~", and must end as absolute paths.
//
// Step config keys: "setting_key" and "env" (texts), and per step "default_path", "must_exist",
// "allowed_extensions" (input file), "must_exist", "list_files" (input folder), "create" (output
// folder). Configuration failures are WorkflowLoaderError with the message the user sees; file-
// system failures pass through as std::filesystem::filesystem_error.
namespace vantrel {

// The step's config "setting_key" when it is a text that is not blank (trimmed), else its id.
std::string workflowFolderSettingKey(const FlowStep& step);
// The step's config "env" when it is a text that is not blank (trimmed), else the computed key of
// the setting for this kind of step.
std::string stepEnvironmentKey(const FlowDefinition& workflow, const FlowStep& step, WorkflowFolderKind kind);
// The step's config "allowed_extensions" (a comma-separated text, or an array of texts), each
// trimmed, stripped of dots at both ends and lower-cased; empty items dropped. Empty: any.
std::set<std::string> allowedFileExtensions(const FlowStep& step);

GenericScriptStepRunResult runFilesystemInputFileStep(const FlowDefinition& workflow, const FlowStep& step,
                                                      const ClientProfileDocument& clientProfile,
                                                      const EnvironmentOverrides& environmentOverrides,
                                                      const EngineServices& services);
GenericScriptStepRunResult runFilesystemInputFolderStep(const FlowDefinition& workflow, const FlowStep& step,
                                                        const ClientProfileDocument& clientProfile,
                                                        const EnvironmentOverrides& environmentOverrides,
                                                        const EngineServices& services);
GenericScriptStepRunResult runFilesystemOutputFolderStep(const FlowDefinition& workflow, const FlowStep& step,
                                                         const ClientProfileDocument& clientProfile,
                                                         const EnvironmentOverrides& environmentOverrides,
                                                         const EngineServices& services);

}  // namespace vantrel
