#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/profile/ClientProfile.h"
#include "core/workflow/StepHandler.h"
#include "core/workflow/WorkflowDocument.h"
#include "core/workflow/WorkflowLoader.h"
#include "core/workflow/WorkflowValue.h"
#include "environment/AppSettings.h"
#include "runtime/EngineResults.h"
#include "runtime/NativeStepRows.h"
#include "runtime/RuntimeClock.h"
#include "runtime/StepDispatching.h"

// The mail side of the receipts workflow:
//   "gmail-search"               the messages of the run's month that match the profile's query;
//   "gmail-list-attachments"     their attachments, the PDF ones numbered from 1 and each
//                                downloaded into the previews folder for the approval table;
//   "gmail-download-attachments" the approved attachments, downloaded into <staging>/downloads
//                                for the filing step.
// Every Gmail call and token request gets the run's stop token. Files are written atomically
// under staged names that cannot leave their folder.
namespace vantrel {

// Gmail's largest result page. A month that fills it is refused rather than filed in part.
inline constexpr std::int64_t gmailMonthSearchLimit = 500;

GenericScriptStepRunResult runGmailSearchStep(const ClientProfileDocument& clientProfile, const AppSettings& settings,
                                              const EngineServices& services, std::stop_token stop);

GenericScriptStepRunResult runGmailListAttachmentsStep(const FlowStep& step, const StepOutputsByStep& stepOutputs,
                                                       const AppSettings& settings,
                                                       const std::filesystem::path& stagingDirectory,
                                                       const EngineServices& services, std::stop_token stop);

GenericScriptStepRunResult runGmailDownloadAttachmentsStep(const FlowStep& step, const StepOutputsByStep& stepOutputs,
                                                           const AppSettings& settings,
                                                           const std::filesystem::path& stagingDirectory,
                                                           const EngineServices& services, std::stop_token stop);

// "(<base>) has:attachment filename:pdf after:yyyy/MM/01 before:<first of next month>", the
// parenthesised base only when it is not blank, and either search term left out when the base
// already holds it in any letter case. The month is the local one of `referenceDate`.
std::string gmailQueryForMonth(const std::string& baseQuery, RuntimeClock::WallTime referenceDate);

// A PDF by its MIME type (holds "pdf" in any case) or its name (ends in ".pdf" in any case).
bool isPDFAttachment(std::string_view mimeType, std::string_view originalName);

// Downloads every row's attachment, one after another, into the folder (created when missing)
// under its staged name; the map goes from the row's 1-based position to the file's path.
std::map<std::string, std::string> materializePreviewFiles(const std::vector<AttachmentManifestRow>& manifest,
                                                           const std::filesystem::path& previewFolder,
                                                           const AppSettings& settings,
                                                           const EngineServices& services, std::stop_token stop);

// One staged row per manifest row, numbered from 1, each with its preview path (missing or
// empty: GenericNativeWorkflowError::missingStagedFile naming the original name).
std::vector<DownloadedFileRow> stagedFileRows(const std::vector<AttachmentManifestRow>& manifest,
                                              const std::map<std::string, std::string>& previewPaths);

// "<index %03d>_<message id>_<hash>_<name>.<extension>": the message id and the name cleaned
// (stagingFilenameComponent, at most 24 and 80 characters), the hash that of
// "<message id>|<attachment id>", the extension the original one when it is 1 to 16 ASCII
// letters or digits, else "pdf". The whole name stays within 255 bytes, the extension whole: a
// message part longer than a third of the room is cut first, then the name part, each at a
// character boundary.
std::string uniqueAttachmentFilename(std::int64_t index, const std::string& emailID, const std::string& attachmentID,
                                     const std::string& originalName);

// Trimmed, white-space runs made "-", each of / : \ ? % * | " < > made "_", the fallback when
// empty, then cut to `maxLength` characters.
std::string stagingFilenameComponent(std::string_view text, std::string_view fallback, std::size_t maxLength);

// FNV-1a 64 of the UTF-8 bytes, in lower-case hexadecimal without leading zeros.
std::string shortStableHash(std::string_view text);

// The list of records under `key` of a step's resolved inputs. Throws WorkflowLoaderError
// "Missing input <key>" without one, and DecodingError when it does not read as such records.
template <class Record>
std::vector<Record> decodedInput(const WorkflowValueObject& inputs, const std::string& key) {
    const auto found = inputs.find(key);
    if (found == inputs.end()) throw WorkflowLoaderError::invalidResourcePath("Missing input " + key);
    return recordsFromStepOutput<Record>(found->second);
}

}  // namespace vantrel
