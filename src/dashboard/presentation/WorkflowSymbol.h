#pragma once

#include <string>
#include <string_view>

namespace vantrel {

// The icon name shown for a workflow, chosen by its exact identifier; every workflow the table does
// not know (installed ones included) gets the generic pencil.
std::string symbol(std::string_view flowID);

}  // namespace vantrel
