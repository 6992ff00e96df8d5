#include "runtime/NativeStepRows.h"

#include "core/DecodingError.h"

#include <stdexcept>

namespace vantrel {

using nlohmann::json;
using namespace StrictJSON;

json SearchMessage::toJSON() const {
    return {{"id", id}, {"date", date}, {"sender", sender}, {"subject", subject}};
}

SearchMessage SearchMessage::fromJSON(const json& object, const std::string& path) {
    requireObject(object, path);
    return SearchMessage{requiredText(object, "id", path), requiredText(object, "date", path),
                         requiredText(object, "sender", path), requiredText(object, "subject", path)};
}

json AttachmentManifestRow::toJSON() const {
    json object = {{"email_id", emailID},           {"date", date},
                   {"sender", sender},              {"subject", subject},
                   {"original_name", originalName}, {"mime_type", mimeType},
                   {"attachment_id", attachmentID}};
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
    try {
        return value.toJSON();
    } catch (const std::invalid_argument& error) {
        throw DecodingError(DecodingError::Kind::DataCorrupted, "", error.what());
    }
}

}  // namespace vantrel
