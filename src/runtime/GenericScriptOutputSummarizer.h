#pragma once

#include <optional>
#include <string>
#include <string_view>

// A finished run's one-line summary and output folder, read from the JSON object the run printed
// last (the last step's standard output). Scripts and built-in steps report their result under
// conventional keys: a briefing, a contract audit's summary, a report path, a message, a list of
// written files, a count of collected items, an output folder.
namespace vantrel::GenericScriptOutputSummarizer {

// Never fails: text that is not a JSON object summarises as itself, trimmed, or "Run complete".
std::string summary(std::string_view text);

// "output_folder" as written, else the folder of the first absolute report path among
// "docx_path", "pdf_path" and "html_path"; none for anything else. A relative report path is
// relative to the script's own working folder, which is not known here, so it names no folder.
std::optional<std::string> outputFolder(std::string_view text);

}  // namespace vantrel::GenericScriptOutputSummarizer
