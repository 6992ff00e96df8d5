#include "app/ShellStore.h"

namespace vantrel {

ShellStore::~ShellStore() = default;

}  // namespace vantrel
