#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dashboard/inputs/RunInputFilePicker.h"
#include "dashboard/presentation/FlowSummary.h"
#include "runtime/WorkflowFolderAccessScope.h"

namespace vantrel {

// The files a run gets for its input-file settings: one variable per setting naming its file, and
// the grants that keep those files readable while the run needs them.
struct RuntimeInputSelection {
    std::map<std::string, std::string> environmentOverrides;
    std::vector<std::shared_ptr<const WorkflowFolderAccessScope>> folderAccessScopes;
};

// How gathering the input files ended: with the files, refused with a message for the error line,
// or cancelled by the user (no message).
struct RuntimeInputOutcome {
    std::optional<RuntimeInputSelection> selection;
    std::optional<std::string> refusal;
    bool pickedAny = false;  // the picker was shown: the caller looks at its state again

    bool cancelled() const { return !selection && !refusal; }
};

// The request the picker shows for one input-file setting.
RunInputFileRequest runInputFileRequest(const WorkflowFolderSettingPresentation& setting);

// Fills the workflow's input-file settings in order: the first with the dropped file when there is
// one, each later one with a file the user picks, when `canPrompt` allows asking (a scheduled run
// cannot: it is refused). Every file must pass validateRuntimeInputFile. A workflow without
// input-file settings takes nothing and ignores a dropped file. `picker` may be null: nobody can
// be asked, which counts as a cancelled pick.
RuntimeInputOutcome gatherRuntimeInputs(const FlowSummary& flow, const std::optional<std::filesystem::path>& droppedFile,
                                        bool canPrompt, RunInputFilePicker* picker);

}  // namespace vantrel
