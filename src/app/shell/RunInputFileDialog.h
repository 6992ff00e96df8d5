#pragma once

#include <string>
#include <vector>

#include <QStringList>

#include "app/shell/DialogStartFolder.h"
#include "dashboard/inputs/RunInputFilePicker.h"

namespace vantrel {

// The dialog's name filters for a setting's extensions: one filter of every usable extension, or
// none (every file) when there are no extensions. An extension that is not a plain name (letters,
// digits, "_", "+", "-", inner dots) would change the filter's own syntax and is left out.
QStringList runInputNameFilters(const std::vector<std::string>& allowedExtensions);

// The file dialog that asks for a run's input file: modal, files only, one at a time, no folder
// creation, offering the setting's extensions. Runs its own event loop on the GUI thread until the
// user answers. It opens at home, then in the folder of the file last chosen.
class RunInputFileDialog final : public RunInputFilePicker {
public:
    std::optional<std::filesystem::path> chooseFile(const RunInputFileRequest& request) override;

private:
    DialogStartFolder startFolder_;
};

}  // namespace vantrel
