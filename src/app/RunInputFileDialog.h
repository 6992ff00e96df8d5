#pragma once

#include "dashboard/RunInputFilePicker.h"

namespace vantrel {

// The file dialog that asks for a run's input file: modal, files only, one at a time, offering the
// setting's extensions. Runs its own event loop on the GUI thread until the user answers.
class RunInputFileDialog final : public RunInputFilePicker {
public:
    std::optional<std::filesystem::path> chooseFile(const RunInputFileRequest& request) override;
};

}  // namespace vantrel
