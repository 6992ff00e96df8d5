/*
 * Converts mail, attachment, file and folder records to JSON objects and back, key by key. In
 * stepOutputValue and attachmentManifestRows the mail bodies go around that JSON: on writing, the
 * small fields become a value first and the bodies are then attached as shared buffers; on
 * reading, the bodies are split off into the caller's SharedTextPool while the other members go
 * through fromJSON. Both ways use the same two body keys.
 */
#include "runtime/NativeStepRows.h"

#include "core/base/DecodingError.h"

#include <stdexcept>

namespace vantrel {

using nlohmann::json;
using namespace StrictJSON;

json SearchMessage::toJSON() const {
    return {{"id", id}, {"date", date}, {"sender", sender}, {"subject", subject}};
}

SearchMessage SearchMessage::fromJSON(const json& object, const std::string& path) {
    requireObject(object, path);
    // A braced list is evaluated left to right, so when both "id" and "date" are missing, the
    // error is about "id".
    return SearchMessage{requiredText(object, "id", path), requiredText(object, "date", path),
                         requiredText(object, "sender", path), requiredText(object, "subject", path)};
}

// Leaves the body keys out so that stepOutputValue can attach the texts without copying them into
// JSON. A key added here also reaches toJSON, which builds on this object.
json AttachmentManifestRow::toJSONWithoutBodies() const {
    return {{"email_id", emailID},           {"date", date},
            {"sender", sender},              {"subject", subject},
            {"original_name", originalName}, {"mime_type", mimeType},
            {"attachment_id", attachmentID}};
}

json AttachmentManifestRow::toJSON() const {
    json object = toJSONWithoutBodies();
    // An unset body leaves its key out instead of writing null; fromJSON reads both keys as
    // optional.
    if (emailPreviewHTML) object["email_preview_html"] = *emailPreviewHTML;
    if (emailPreviewText) object["email_preview_text"] = *emailPreviewText;
    return object;
}

AttachmentManifestRow AttachmentManifestRow::fromJSON(const json& object, const std::string& path) {
    requireObject(object, path);
    AttachmentManifestRow row;
    row.emailID = requiredText(object, "email_id", path);
    row.date = requiredText(object, "date", path);
    row.sender = requiredText(object, "sender", path);
    row.subject = requiredText(object, "subject", path);
    row.emailPreviewHTML = optionalText(object, "email_preview_html", path);
    row.emailPreviewText = optionalText(object, "email_preview_text", path);
    row.originalName = requiredText(object, "original_name", path);
    row.mimeType = requiredText(object, "mime_type", path);
    row.attachmentID = requiredText(object, "attachment_id", path);
    return row;
}

namespace {

constexpr std::string_view htmlBodyKey = "email_preview_html";
constexpr std::string_view textBodyKey = "email_preview_text";

// Reads one body without a pass through JSON: null gives an unset body, a string gives the pool's
// buffer, and another kind is handed to the check that fromJSON uses.
SharedText sharedBody(const WorkflowValue& member, std::string_view key, const std::string& path,
                      SharedTextPool& bodies) {
    if (member.isNull()) return {};
    if (member.kind() == WorkflowValue::Kind::String) return bodies.intern(member.sharedString());
    // Wrapping the member under its own key gives optionalText an object to check: the number 5 as
    // HTML body becomes an object whose only member is email_preview_html with 5.
    optionalText(json{{std::string(key), stepOutputJSON(member)}}, key, path);  // throws the type mismatch
    return {};
}

AttachmentManifestRow manifestRowFromValue(const WorkflowValue& value, const std::string& path, SharedTextPool& bodies) {
    if (value.kind() != WorkflowValue::Kind::Object) requireObject(stepOutputJSON(value), path);
    json fields = json::object();
    SharedText html;
    SharedText text;
    for (const auto& [key, member] : value.asObject()) {
        if (key == htmlBodyKey) html = sharedBody(member, htmlBodyKey, path, bodies);
        else if (key == textBodyKey) text = sharedBody(member, textBodyKey, path, bodies);
        else fields[key] = stepOutputJSON(member);
    }
    // The body keys were kept out of fields, so fromJSON leaves both bodies unset. The shared ones
    // must be put in after this call, because it builds the whole row anew.
    AttachmentManifestRow row = AttachmentManifestRow::fromJSON(fields, path);
    row.emailPreviewHTML = std::move(html);
    row.emailPreviewText = std::move(text);
    return row;
}

}  // namespace

WorkflowValue valueWithSharedBodies(const json& fields, std::string_view htmlKey, const SharedText& html,
                                    std::string_view textKey, const SharedText& text) {
    WorkflowValue value = WorkflowValue::fromJSON(fields);
    if (html) value.asObject().insert_or_assign(std::string(htmlKey), WorkflowValue::stringSharing(html));
    if (text) value.asObject().insert_or_assign(std::string(textKey), WorkflowValue::stringSharing(text));
    return value;
}

// Overload resolution prefers this plain function to the record list template, so manifest rows
// share their buffers without the caller asking for it. Its declaration must be visible at the
// call, or the template would copy each body through JSON.
WorkflowValue stepOutputValue(const std::vector<AttachmentManifestRow>& rows) {
    WorkflowValueArray elements;
    elements.reserve(rows.size());
    for (const AttachmentManifestRow& row : rows) {
        elements.push_back(valueWithSharedBodies(row.toJSONWithoutBodies(), htmlBodyKey, row.emailPreviewHTML,
                                                 textBodyKey, row.emailPreviewText));
    }
    return WorkflowValue::array(std::move(elements));
}

// Chosen over the empty template in the same way, which is how recordsFromStepOutput comes to
// share bodies. Equal texts decoded from separate JSON rows end up in one buffer.
void shareBodies(AttachmentManifestRow& row, SharedTextPool& bodies) {
    row.emailPreviewHTML = bodies.intern(row.emailPreviewHTML);
    row.emailPreviewText = bodies.intern(row.emailPreviewText);
}

std::vector<AttachmentManifestRow> attachmentManifestRows(const WorkflowValue& value, SharedTextPool& bodies) {
    if (value.kind() != WorkflowValue::Kind::Array) throw DecodingError(DecodingError::Kind::TypeMismatch, "", "Expected an array");
    const WorkflowValueArray& elements = value.asArray();
    std::vector<AttachmentManifestRow> rows;
    rows.reserve(elements.size());
    for (std::size_t index = 0; index < elements.size(); ++index) {
        // Paths start from an empty root, so the third element is read under indexPath("", 2). A
        // throw here drops the rows already read.
        rows.push_back(manifestRowFromValue(elements[index], indexPath("", index), bodies));
    }
    return rows;
}

// Holds the same members as toJSONWithoutBodies but under other keys, "emailID" here and
// "email_id" there, so neither form can be read as the other.
json AttachmentCandidate::toJSON() const {
    return {{"emailID", emailID},           {"date", date},         {"sender", sender},
            {"subject", subject},           {"originalName", originalName},
            {"mimeType", mimeType},         {"attachmentID", attachmentID}};
}

AttachmentCandidate AttachmentCandidate::fromJSON(const json& object, const std::string& path) {
    requireObject(object, path);
    AttachmentCandidate candidate;
    candidate.emailID = requiredText(object, "emailID", path);
    candidate.date = requiredText(object, "date", path);
    candidate.sender = requiredText(object, "sender", path);
    candidate.subject = requiredText(object, "subject", path);
    candidate.originalName = requiredText(object, "originalName", path);
    candidate.mimeType = requiredText(object, "mimeType", path);
    candidate.attachmentID = requiredText(object, "attachmentID", path);
    return candidate;
}

json DownloadedFileRow::toJSON() const {
    return {{"index", index}, {"sender", sender}, {"original_name", originalName}, {"staged_path", stagedPath}};
}

DownloadedFileRow DownloadedFileRow::fromJSON(const json& object, const std::string& path) {
    requireObject(object, path);
    DownloadedFileRow row;
    row.index = requiredInt64(object, "index", path);
    row.sender = requiredText(object, "sender", path);
    row.originalName = requiredText(object, "original_name", path);
    row.stagedPath = requiredText(object, "staged_path", path);
    return row;
}

json FolderWorkflowContext::toJSON() const {
    return {{"target_folder", targetFolder},
            {"preview_folder", previewFolder},
            {"naming_examples", namingExamples},
            {"reference_timestamp", referenceTimestamp}};
}

FolderWorkflowContext FolderWorkflowContext::fromJSON(const json& object, const std::string& path) {
    requireObject(object, path);
    FolderWorkflowContext context;
    context.targetFolder = requiredText(object, "target_folder", path);
    context.previewFolder = requiredText(object, "preview_folder", path);
    context.namingExamples = requiredTextArray(object, "naming_examples", path);
    context.referenceTimestamp = requiredText(object, "reference_timestamp", path);
    return context;
}

json stepOutputJSON(const WorkflowValue& value) {
    // std::invalid_argument becomes a DecodingError so that readers have one error type to handle;
    // other exceptions pass through. The path is empty because the value's place in the output is
    // not known here.
    try {
        return value.toJSON();
    } catch (const std::invalid_argument& error) {
        throw DecodingError(DecodingError::Kind::DataCorrupted, "", error.what());
    }
}

}  // namespace vantrel
