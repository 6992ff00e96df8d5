#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// What the file dialog of a run's input file shows.
struct RunInputFileRequest {
    std::string title;    // "Select <setting title>"
    std::string message;  // "This run will use the file you select."
    std::string prompt;   // the accept button: "Run"
    // Lower-case extensions without dots that the dialog offers; empty offers every file.
    std::vector<std::string> allowedExtensions;

    friend bool operator==(const RunInputFileRequest&, const RunInputFileRequest&) = default;
};

// Asks the user for one existing file (no folders, no multiple selection). Called on the GUI
// thread and synchronous: a dialog runs its own event loop until the user answers, so queued work
// (run events, scheduler passes) goes on meanwhile and the caller must look at the state again
// afterwards. The application supplies the dialog; tests a fake.
class RunInputFilePicker {
public:
    virtual ~RunInputFilePicker() = default;
    // The chosen file, or nothing when the user cancelled.
    virtual std::optional<std::filesystem::path> chooseFile(const RunInputFileRequest& request) = 0;
};

}  // namespace vantrel
