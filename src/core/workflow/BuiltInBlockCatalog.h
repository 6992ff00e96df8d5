#pragma once

#include <vector>

#include "core/workflow/BlockManifest.h"

namespace vantrel::BuiltInBlockDefinitions {

// The fifteen native blocks that every workflow may name without shipping a manifest, in
// catalogue order. Built once per process.
const std::vector<BlockDefinition>& all();

}  // namespace vantrel::BuiltInBlockDefinitions
