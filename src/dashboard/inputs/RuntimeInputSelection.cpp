/*
 * Collects one checked file for each input-file setting of a workflow before a run starts. Each
 * file comes from the drop or the picker, passes validateRuntimeInputFile, and then becomes a
 * variable and, where possible, an access scope. The selection is built in a local and handed over
 * only at the end, so a refusal or a cancelled pick leaves no partial result.
 */
#include "dashboard/inputs/RuntimeInputSelection.h"

#include <utility>

#include "dashboard/inputs/RunInputs.h"

namespace vantrel {

RunInputFileRequest runInputFileRequest(const WorkflowFolderSettingPresentation& setting) {
    return RunInputFileRequest{"Select " + setting.title, "This run will use the file you select.", "Run",
                               setting.allowedExtensions};
}

RuntimeInputOutcome gatherRuntimeInputs(const FlowSummary& flow, const std::optional<std::filesystem::path>& droppedFile,
                                        bool canPrompt, RunInputFilePicker* picker) {
    RuntimeInputOutcome outcome;
    RuntimeInputSelection selection;
    std::optional<std::filesystem::path> pending = droppedFile;
    for (const WorkflowFolderSettingPresentation& setting : flow.folderSettings) {
        if (setting.kind != WorkflowFolderKind::file) continue;
        std::filesystem::path file;
        if (pending) {
            file = std::move(*pending);
            // Moving the path out does not empty the optional. Without the reset the next file
            // setting would take the moved-from path instead of asking.
            pending.reset();
        } else if (!canPrompt) {
            outcome.refusal = flow.name +
                              " needs an input file picked at run time. Run it manually or drop a file onto the "
                              "workflow.";
            return outcome;
        } else {
            // Set before the picker is called, so that a cancelled or refused outcome carries it
            // too.
            outcome.pickedAny = true;
            std::optional<std::filesystem::path> picked =
                picker != nullptr ? picker->chooseFile(runInputFileRequest(setting)) : std::nullopt;
            // With neither a selection nor a refusal set, cancelled() is true for the caller.
            if (!picked) return outcome;
            file = std::move(*picked);
        }
        if (auto problem = validateRuntimeInputFile(file, setting)) {
            outcome.refusal = std::move(*problem);
            return outcome;
        }
        // Scripts run in folders of their own, and a grant needs an absolute path: pass the file on
        // absolute.
        std::error_code error;
        std::filesystem::path absolute = std::filesystem::absolute(file, error);
        // If no absolute path can be formed, the path goes on as it was given.
        if (error) absolute = file;
        selection.environmentOverrides.insert_or_assign(setting.environmentKey, absolute.string());
        // Without a scope the file still goes to the run through its variable; only the grant is
        // left out.
        if (auto scope = WorkflowFolderAccessScope::make(bookmarkText(absolute)))
            selection.folderAccessScopes.push_back(std::move(scope));
    }
    // Also reached without any file settings: the selection is then present but empty, which tells
    // it apart from a cancelled pick.
    outcome.selection = std::move(selection);
    return outcome;
}

}  // namespace vantrel
