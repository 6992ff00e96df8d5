#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/workflow/StepHandler.h"
#include "core/workflow/WorkflowValue.h"

namespace vantrel {

// The outputs of a run's steps in the order they are searched: the steps listed in `stepOrder`
// (the workflow's order) first, then any others by id. Each step's outputs appear once.
inline std::vector<const WorkflowValueObject*> stepOutputsInOrder(const StepOutputsByStep& stepOutputs,
                                                                  const std::vector<std::string>& stepOrder) {
    std::vector<const WorkflowValueObject*> ordered;
    std::vector<std::string_view> visited;
    const auto seen = [&visited](std::string_view id) {
        return std::find(visited.begin(), visited.end(), id) != visited.end();
    };
    for (const std::string& id : stepOrder) {
        const auto found = stepOutputs.find(id);
        if (found == stepOutputs.end() || seen(id)) continue;
        visited.push_back(found->first);
        ordered.push_back(&found->second);
    }
    for (const auto& [id, outputs] : stepOutputs) {
        if (!seen(id)) ordered.push_back(&outputs);
    }
    return ordered;
}

}  // namespace vantrel
