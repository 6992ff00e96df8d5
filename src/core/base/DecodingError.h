#pragma once

#include <stdexcept>
#include <string>

namespace vantrel {

// A document (YAML or JSON) that could not be turned into its typed record.
// `codingPath` names where it failed, such as "flow.steps[2].on_error".
class DecodingError : public std::runtime_error {
public:
    enum class Kind { KeyNotFound, TypeMismatch, DataCorrupted };

    DecodingError(Kind kind, std::string codingPath, std::string description);

    Kind kind() const noexcept { return kind_; }
    const std::string& codingPath() const noexcept { return codingPath_; }
    const std::string& description() const noexcept { return description_; }
    static const char* typeName() noexcept { return "DecodingError"; }

private:
    Kind kind_;
    std::string codingPath_;
    std::string description_;
};

}  // namespace vantrel
