#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/workflow/StepHandler.h"
#include "core/workflow/WorkflowValue.h"
#include "runtime/ApprovalGate.h"
#include "runtime/NativeStepRows.h"
#include "runtime/RunRecords.h"

// The approval table of a run paused at its gate. The rows come from the gate's input "table"
// (usually a model's naming proposals, in whatever shape it answered), each completed from the
// attachment listing's manifest and preview files, and each given a file name: its own, else one
// built from the mail's date, sender and invoice number, else "item-<n>". Nothing here reads a
// file or fails: odd values count as absent.
namespace vantrel {

// Every row of the paused run's table, in order, all selected, each with a fresh id.
std::vector<ApprovalProposal> approvalItems(const GenericWorkflowApprovalCheckpoint& checkpoint);

namespace ApprovalProposals {

using ApprovalRow = WorkflowValueObject;

// The building blocks of approvalItems. `stepOrder` lists step ids in workflow order; outputs
// of steps it does not list are looked at afterwards, in id order.
std::vector<ApprovalProposal> approvalItems(const WorkflowValueObject& approvalInputs,
                                            const StepOutputsByStep& stepOutputs,
                                            const std::vector<std::string>& stepOrder,
                                            const std::filesystem::path& stagingDirectory);

// The rows of a table value: the objects of an array (other elements skipped), or of the first
// of "proposals", "approval_items", "approved_table", "approved", "table" inside an object that
// gives any, else the object itself. Nesting deeper than maxRowNesting gives nothing.
inline constexpr int maxRowNesting = 64;
std::vector<ApprovalRow> approvalRows(const WorkflowValue& value);

// The first non-empty list that reads as manifest rows, trying "pdf_manifest" then "manifest"
// of each step in order.
std::vector<AttachmentManifestRow> attachmentManifest(const StepOutputsByStep& stepOutputs,
                                                      const std::vector<std::string>& stepOrder);
// The first output of that name that is an object of texts, even an empty one.
std::map<std::string, std::string> stringDictionaryOutput(std::string_view name, const StepOutputsByStep& stepOutputs,
                                                          const std::vector<std::string>& stepOrder);

// The manifest row of a table row: by position for row numbers 1...N, else the first whose
// original name, sender and date equal the row's (absent ones match anything).
std::optional<AttachmentManifestRow> manifestRow(std::int64_t rowNumber, const ApprovalRow& row,
                                                 const std::vector<AttachmentManifestRow>& manifest);
// The row names an attachment id or a MIME type.
bool isAttachmentManifestRow(const ApprovalRow& row);
// The row's first non-blank text under `keys` (trimmed); else, with a manifest row, the first
// manifest field one of the keys maps to, as stored.
std::optional<std::string> rowString(const ApprovalRow& row, const AttachmentManifestRow* manifestRow,
                                     const std::vector<std::string_view>& keys);

// "<date>_<sender>_<invoice>.<extension>", or "item-<n>" when the row has no original name.
std::string deterministicReceiptFilename(const ApprovalRow& row, const AttachmentManifestRow* manifestRow,
                                         std::int64_t rowNumber);
std::string compactTimestamp(std::string_view text);
std::string senderDisplayName(std::string_view text);
std::string normalizedSenderComponent(std::string_view text, std::string_view fallback);
std::string sanitizeFilenameComponent(std::string_view text, std::string_view fallback);
std::string basenameWithoutExtension(std::string_view text);
std::string invoiceNumber(const ApprovalRow& row, const AttachmentManifestRow* manifestRow);
std::vector<std::string> invoiceTokens(std::string_view text);
// The longest text in characters, the earliest among equals.
std::optional<std::string> firstLongest(const std::vector<std::string>& texts);

}  // namespace ApprovalProposals
}  // namespace vantrel
