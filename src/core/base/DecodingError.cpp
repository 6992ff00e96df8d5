/*
 * Builds the one-line what() text of a decoding failure from its kind, path and description, and
 * keeps the three parts for callers that need them separately.
 */
#include "core/base/DecodingError.h"

namespace vantrel {

namespace {

std::string composeMessage(DecodingError::Kind kind, const std::string& path, const std::string& description) {
    std::string prefix;
    switch (kind) {
    case DecodingError::Kind::KeyNotFound: prefix = "Key not found"; break;
    case DecodingError::Kind::TypeMismatch: prefix = "Type mismatch"; break;
    case DecodingError::Kind::DataCorrupted: prefix = "Data corrupted"; break;
    }
    std::string message = prefix;
    // An empty part drops out together with its separator.
    if (!path.empty()) message += " at " + path;
    if (!description.empty()) message += ": " + description;
    return message;
}

}  // namespace

// The base class is initialised before the members, so composeMessage reads both strings before
// the moves below empty them.
DecodingError::DecodingError(Kind kind, std::string codingPath, std::string description)
    : std::runtime_error(composeMessage(kind, codingPath, description)),
      kind_(kind),
      codingPath_(std::move(codingPath)),
      description_(std::move(description)) {}

}  // namespace vantrel
