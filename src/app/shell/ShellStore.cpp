/*
 * Defines the abstract store's virtual destructor out of line, nothing else.
 */
#include "app/shell/ShellStore.h"

namespace vantrel {

ShellStore::~ShellStore() = default;

}  // namespace vantrel
