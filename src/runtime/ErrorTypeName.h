#pragma once

#include <exception>
#include <string>

namespace vantrel {

// The name under which the audit log records an error's type: the `typeName()` of Vantrel's own
// error classes (by the error's dynamic type), a fixed name for the standard library's errors
// (the nearest of the common ones it derives from), "UnknownError" for anything else. Never throws
// for a non-null pointer; a null one gives "UnknownError".
std::string errorTypeName(std::exception_ptr error);

}  // namespace vantrel
