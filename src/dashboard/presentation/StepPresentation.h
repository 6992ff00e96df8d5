#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/workflow/WorkflowDocument.h"
#include "core/workflow/WorkflowValue.h"
#include "runtime/RunRecords.h"

namespace vantrel {

// One rendered key of a step's action, inputs, configuration or output schema.
struct StepKeyValuePresentation {
    std::string id;  // "<prefix>-<index>"
    std::string key;
    std::string value;

    friend bool operator==(const StepKeyValuePresentation&, const StepKeyValuePresentation&) = default;
};

// One output a step declares.
struct StepOutputPresentation {
    std::string id;  // "<step id>-output-<index>"
    std::string name;
    std::string type;
    std::vector<StepKeyValuePresentation> schema;

    friend bool operator==(const StepOutputPresentation&, const StepOutputPresentation&) = default;
};

// One workflow step as the step chain and the step detail sheet show it.
struct StepPresentation {
    std::string id;
    std::string title;
    std::string role;  // the "llm_role" text as written, else the step type
    StepAccent accent = StepAccent::deterministic;
    std::string type;
    std::vector<StepKeyValuePresentation> actionItems;
    std::vector<StepKeyValuePresentation> inputItems;
    std::vector<StepKeyValuePresentation> configItems;
    std::vector<StepOutputPresentation> outputItems;
    std::vector<std::string> capabilities;
    bool requiresNetwork = false;
    std::optional<std::string> onError;  // "warn" or "halt"
    std::optional<std::int64_t> replacesManualMinutes;

    friend bool operator==(const StepPresentation&, const StepPresentation&) = default;
};

StepPresentation makeStepPresentation(const FlowStep& step);

// One item per key, keys in code-point order, ids counting from 0 in that order. An absent mapping
// gives no items.
std::vector<StepKeyValuePresentation> makeKeyValueItems(const std::optional<WorkflowValueObject>& mapping,
                                                        const std::string& prefix);

// A value as one line of text: lists joined with ", ", mappings as "{ key: value, ... }", doubles
// in their shortest exact digits ("100000.0", "1e+16", "1e-05", "nan").
std::string renderWorkflowValue(const WorkflowValue& value);

// Human when the type names an approval, LLM when the type or an "llm_role" setting says so.
StepAccent accent(const FlowStep& step);

// The block identifier of the step's "<block-id>@<version>" reference, lower-cased; empty without
// a block.
std::string normalizedBlockID(const FlowStep& step);

// True when a capability, lower-cased, is "network" or "internet" or starts with "network.".
bool requiresNetworkCapability(const FlowStep& step);

}  // namespace vantrel
