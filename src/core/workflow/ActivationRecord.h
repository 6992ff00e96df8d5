#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vantrel {

// "active.json" in an installed workflow's flow folder: which installed version is in force.
// Only activeVersion has an effect; flowID and installedAt (ISO-8601 UTC) are informative.
struct WorkflowActivationRecord {
    std::string flowID;         // "flow_id"
    std::string activeVersion;  // "active_version"
    std::string installedAt;    // "installed_at", YYYY-MM-DDTHH:MM:SSZ

    // All three keys are required strings; other keys are ignored. Throws DecodingError.
    static WorkflowActivationRecord decodeJSON(std::string_view bytes);
    // Reads and decodes a file; std::filesystem::filesystem_error when it cannot be read.
    static WorkflowActivationRecord read(const std::filesystem::path& file);

    // Pretty-printed (two-space indentation) with keys in sorted order.
    std::string encodeJSON() const;
    // Replaces `file` atomically with the encoded record.
    void write(const std::filesystem::path& file) const;

    friend bool operator==(const WorkflowActivationRecord&, const WorkflowActivationRecord&) = default;
};

}  // namespace vantrel
