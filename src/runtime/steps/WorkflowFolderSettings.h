#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// The kind of a workflow folder setting: a folder the workflow reads, one it writes, or one file
// chosen for a run.
enum class WorkflowFolderKind { input, output, file };

std::string_view toText(WorkflowFolderKind kind) noexcept;
// Exactly "input", "output" or "file"; anything else gives no value.
std::optional<WorkflowFolderKind> workflowFolderKindFromText(std::string_view text) noexcept;

// The names of the environment variables that carry a chosen file or folder into a run:
// "VANTREL_FILE_" or "VANTREL_FOLDER_" and "<workflow id>_<setting key>" upper-cased (full Unicode
// upper-casing, so a sharp s becomes "SS"), every character that is neither a letter nor a number
// (of any script) replaced by one "_". Pure; any thread may call them.
std::string workflowFileEnvironmentKey(std::string_view workflowID, std::string_view settingKey);
std::string workflowFolderEnvironmentKey(std::string_view workflowID, std::string_view settingKey);

// The application-managed default location of a setting, as a path text: the managed input or
// output folder of the setting (created when missing), or for a file setting the entry
// "selected-file" inside its managed input folder (the folder is created, the file never is).
// Throws PathError for a workflow id that is not one safe path component, and
// std::filesystem::filesystem_error when a folder cannot be created.
std::string managedWorkflowFolderPath(std::string_view workflowID, std::string_view settingKey,
                                      WorkflowFolderKind kind);

}  // namespace vantrel
