/*
 * Reads and writes the activation record as a JSON object of three strings. Reading goes from file
 * to bytes to parsed object to record, and stops at the first key that is missing or not a string.
 * Writing encodes the whole record before the file is touched.
 */
#include "core/workflow/ActivationRecord.h"

#include "core/base/DecodingError.h"
#include "core/base/FileSystem.h"
#include "core/yaml/JSONText.h"

#include <nlohmann/json.hpp>

namespace vantrel {

using nlohmann::json;

namespace {

// A key holding null is present, so it fails as a type mismatch and not as a missing key. An empty
// string is accepted.
std::string requiredString(const json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end()) {
        throw DecodingError(DecodingError::Kind::KeyNotFound, key, std::string("No value for key \"") + key + "\"");
    }
    if (!found->is_string()) throw DecodingError(DecodingError::Kind::TypeMismatch, key, "Expected a string");
    return found->get<std::string>();
}

}  // namespace

WorkflowActivationRecord WorkflowActivationRecord::decodeJSON(std::string_view bytes) {
    const json parsed = JSONText::parse(bytes);
    if (!parsed.is_object()) throw DecodingError(DecodingError::Kind::TypeMismatch, "", "Expected an object");
    WorkflowActivationRecord record;
    record.flowID = requiredString(parsed, "flow_id");
    record.activeVersion = requiredString(parsed, "active_version");
    record.installedAt = requiredString(parsed, "installed_at");
    return record;
}

WorkflowActivationRecord WorkflowActivationRecord::read(const std::filesystem::path& file) {
    return decodeJSON(FileSystem::readFile(file, FileSystem::documentReadLimit));
}

std::string WorkflowActivationRecord::encodeJSON() const {
    // nlohmann::json keeps object keys in a std::map, which is code-point order for UTF-8 keys.
    json out{{"flow_id", flowID}, {"active_version", activeVersion}, {"installed_at", installedAt}};
    // dump throws on a string that is not valid UTF-8, so in write() such a record fails before
    // atomicReplace is called.
    return out.dump(2) + "\n";
}

void WorkflowActivationRecord::write(const std::filesystem::path& file) const {
    FileSystem::atomicReplace(file, encodeJSON());
}

}  // namespace vantrel
