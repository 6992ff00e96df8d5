#pragma once

#include <string>

#include "core/workflow/WorkflowValue.h"

namespace vantrel {

// What compact JSON does with text that is not valid UTF-8.
enum class InvalidUTF8 {
    refuse,   // throw, as nlohmann's strict writer does
    replace,  // write U+FFFD in its place
};

// Compact JSON of a value, keys in byte (code-point) order: the bytes nlohmann writes for the
// value's JSON form, without building that form first. A long text that many rows share (one mail
// body) is escaped once. Throws std::invalid_argument for a non-finite number.
std::string compactJSON(const WorkflowValue& value, InvalidUTF8 invalid);
std::string compactJSON(const WorkflowValueObject& object, InvalidUTF8 invalid);

}  // namespace vantrel
