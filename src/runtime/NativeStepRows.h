#pragma once

#include "core/base/SharedText.h"
#include "core/workflow/WorkflowValue.h"
#include "runtime/StrictJSON.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The JSON rows that the built-in mail, context, approval and filing steps hand to each other
// through step outputs. Every record reads strictly (see StrictJSON): a required key missing, null
// or mistyped fails the whole value, and with it a whole list; unknown keys are ignored.
namespace vantrel {

// One message found by the mail search. Keys: "id", "date", "sender", "subject".
struct SearchMessage {
    std::string id;
    std::string date;  // "yyyyMMdd" as the mail client reports it
    std::string sender;
    std::string subject;

    friend bool operator==(const SearchMessage&, const SearchMessage&) = default;
    nlohmann::json toJSON() const;
    static SearchMessage fromJSON(const nlohmann::json& json, const std::string& codingPath = {});
};

// One attachment of a found message, with the message bodies for its preview. Snake-case keys;
// the two preview bodies may be missing or null.
struct AttachmentManifestRow {
    std::string emailID;
    std::string date;
    std::string sender;
    std::string subject;
    SharedText emailPreviewHTML;  // one buffer per mail, shared by its rows
    SharedText emailPreviewText;
    std::string originalName;
    std::string mimeType;
    std::string attachmentID;

    friend bool operator==(const AttachmentManifestRow&, const AttachmentManifestRow&) = default;
    nlohmann::json toJSON() const;
    nlohmann::json toJSONWithoutBodies() const;
    static AttachmentManifestRow fromJSON(const nlohmann::json& json, const std::string& codingPath = {});
};

// The manifest rows of a step output, read straight from the value: the bodies are not copied
// through JSON, and rows of one mail come back sharing one buffer per body through `bodies`.
// As strict as AttachmentManifestRow::fromJSON over the whole list (DecodingError).
std::vector<AttachmentManifestRow> attachmentManifestRows(const WorkflowValue& value, SharedTextPool& bodies);
// The rows as a step output whose bodies share the rows' buffers.
WorkflowValue stepOutputValue(const std::vector<AttachmentManifestRow>& rows);
// Gives the row's bodies the buffers `bodies` already holds for equal texts.
void shareBodies(AttachmentManifestRow& row, SharedTextPool& bodies);

// The same attachment without the bodies, in camel-case keys ("emailID", "originalName", ...).
struct AttachmentCandidate {
    std::string emailID;
    std::string date;
    std::string sender;
    std::string subject;
    std::string originalName;
    std::string mimeType;
    std::string attachmentID;

    friend bool operator==(const AttachmentCandidate&, const AttachmentCandidate&) = default;
    nlohmann::json toJSON() const;
    static AttachmentCandidate fromJSON(const nlohmann::json& json, const std::string& codingPath = {});
};

// One attachment file placed in the run's staging folder. Snake-case keys.
struct DownloadedFileRow {
    std::int64_t index = 0;  // the attachment's number, counted from 1
    std::string sender;
    std::string originalName;
    std::string stagedPath;

    friend bool operator==(const DownloadedFileRow&, const DownloadedFileRow&) = default;
    nlohmann::json toJSON() const;
    static DownloadedFileRow fromJSON(const nlohmann::json& json, const std::string& codingPath = {});
};

// The folders and reference time of one receipts run. Snake-case keys.
struct FolderWorkflowContext {
    std::string targetFolder;
    std::string previewFolder;
    std::vector<std::string> namingExamples;
    std::string referenceTimestamp;  // "yyyy-MM-dd HH:mm"

    friend bool operator==(const FolderWorkflowContext&, const FolderWorkflowContext&) = default;
    nlohmann::json toJSON() const;
    static FolderWorkflowContext fromJSON(const nlohmann::json& json, const std::string& codingPath = {});
};

// ---- Records in step outputs: the two conversions every built-in step uses.

// The value's JSON form, for reading a record back. A value that has no JSON form (a non-finite
// number) is a DecodingError like any other unreadable input.
nlohmann::json stepOutputJSON(const WorkflowValue& value);

// Record (or list of records) to step output: an object value, or an array of object values.
template <class Record>
WorkflowValue stepOutputValue(const Record& record) {
    return WorkflowValue::fromJSON(record.toJSON());
}
template <class Record>
WorkflowValue stepOutputValue(const std::vector<Record>& records) {
    nlohmann::json array = nlohmann::json::array();
    for (const Record& record : records) array.push_back(record.toJSON());
    return WorkflowValue::fromJSON(array);
}

// A record that carries no mail body has nothing to share.
template <class Record>
void shareBodies(Record&, SharedTextPool&) {}

// An object value with `fields` (a JSON object) and the present bodies, their buffers shared.
WorkflowValue valueWithSharedBodies(const nlohmann::json& fields, std::string_view htmlKey, const SharedText& html,
                                    std::string_view textKey, const SharedText& text);

// Step output to record (or list of records); throws DecodingError, a list failing whole. A list
// is read row by row, and rows that carry one mail's bodies come back sharing their buffers.
template <class Record>
Record recordFromStepOutput(const WorkflowValue& value) {
    return Record::fromJSON(stepOutputJSON(value));
}
template <class Record>
std::vector<Record> recordsFromStepOutput(const WorkflowValue& value) {
    const auto decodeOne = [](const nlohmann::json& row, const std::string& path) { return Record::fromJSON(row, path); };
    if (value.kind() != WorkflowValue::Kind::Array) return StrictJSON::decodeArray(stepOutputJSON(value), "", decodeOne);
    const WorkflowValueArray& elements = value.asArray();
    SharedTextPool bodies;
    std::vector<Record> records;
    records.reserve(elements.size());
    for (std::size_t index = 0; index < elements.size(); ++index) {
        Record record = decodeOne(stepOutputJSON(elements[index]), StrictJSON::indexPath("", index));
        shareBodies(record, bodies);
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace vantrel
