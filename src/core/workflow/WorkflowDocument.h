#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/workflow/WorkflowValue.h"

namespace vantrel {

class YamlDecoder;

// What a run does when a step fails: written as "warn" or "halt", exactly.
enum class StepErrorBehavior { Warn, Halt };
std::string_view toText(StepErrorBehavior behavior) noexcept;
std::optional<StepErrorBehavior> stepErrorBehaviorFromText(std::string_view text) noexcept;

// What a workflow needs of a language model for one role.
struct WorkflowLLMRequirement {
    std::optional<std::string> label;
    std::optional<std::string> defaultProvider;  // key "default"
    std::optional<std::vector<std::string>> allowed;
    std::optional<std::string> qualityHint;

    static WorkflowLLMRequirement decode(const YamlDecoder& decoder);
    bool operator==(const WorkflowLLMRequirement&) const = default;
};

// The time a workflow saves.
struct ROIConfiguration {
    std::optional<std::int64_t> replacesManualMinutesPerRun;
    std::optional<std::int64_t> expectedRunsPerMonth;

    static ROIConfiguration decode(const YamlDecoder& decoder);
    bool operator==(const ROIConfiguration&) const = default;
};

// One way a workflow is started.
struct TriggerDefinition {
    std::string type;
    std::optional<std::string> cron;

    static TriggerDefinition decode(const YamlDecoder& decoder);
    bool operator==(const TriggerDefinition&) const = default;
};

// One output that a step declares.
struct StepOutputDefinition {
    std::string name;
    std::string type;
    std::optional<WorkflowValueObject> schema;

    static StepOutputDefinition decode(const YamlDecoder& decoder);
    bool operator==(const StepOutputDefinition&) const = default;
};

// One step of a flow. Aggregate: all eleven fields in this order, no defaults.
struct FlowStep {
    std::string id;
    std::string name;
    std::optional<std::string> block;  // "<block-id>@<semver>" as written; checked by the loader
    std::string type;
    std::optional<WorkflowValueObject> action;
    std::optional<WorkflowValueObject> inputs;
    std::optional<std::vector<StepOutputDefinition>> outputs;
    std::optional<WorkflowValueObject> config;
    std::vector<std::string> capabilities;  // empty when not written
    std::optional<StepErrorBehavior> onError;
    std::optional<std::int64_t> replacesManualMinutes;

    static FlowStep decode(const YamlDecoder& decoder);
    bool operator==(const FlowStep&) const = default;
};

// One labelled value of an artifact.
struct ArtifactField {
    std::string label;
    std::string value;

    static ArtifactField decode(const YamlDecoder& decoder);
    bool operator==(const ArtifactField&) const = default;
};

// One artifact that a workflow declares.
struct ArtifactDefinition {
    std::string type;
    std::optional<std::string> path;
    std::optional<std::string> label;
    std::optional<std::string> action;
    std::optional<std::vector<ArtifactField>> fields;

    static ArtifactDefinition decode(const YamlDecoder& decoder);
    bool operator==(const ArtifactDefinition&) const = default;
};

// What a workflow asks the audit log to record.
struct AuditConfiguration {
    std::optional<bool> recordLLMCalls;
    std::optional<bool> recordCost;
    std::optional<bool> recordManualMinutesReplaced;
    std::optional<bool> recordStepTimings;
    std::optional<bool> recordFileOperations;

    static AuditConfiguration decode(const YamlDecoder& decoder);
    bool operator==(const AuditConfiguration&) const = default;
};

// The workflow-wide failure setting.
struct StepFailurePolicy {
    std::optional<std::string> defaultBehavior;  // key "default", free text
    std::optional<std::string> quarantineFolder;

    static StepFailurePolicy decode(const YamlDecoder& decoder);
    bool operator==(const StepFailurePolicy&) const = default;
};

// One workflow.
struct FlowDefinition {
    std::string id;
    std::string name;
    std::string version;
    std::optional<std::string> description;
    std::optional<std::vector<std::string>> requiresProfileSchema;
    std::optional<ROIConfiguration> roi;
    std::optional<Text::CanonicalMap<WorkflowLLMRequirement>> llmRequirements;
    std::vector<TriggerDefinition> triggers;
    std::vector<FlowStep> steps;  // in run order
    std::optional<std::vector<ArtifactDefinition>> artifacts;
    std::optional<AuditConfiguration> audit;
    std::optional<StepFailurePolicy> onStepFailure;

    static FlowDefinition decode(const YamlDecoder& decoder);
    bool operator==(const FlowDefinition&) const = default;
};

// The workflow document ("flow.yaml"): only its "flow" key is read.
struct WorkflowDocument {
    FlowDefinition flow;

    // Decodes the UTF-8 text of one YAML document, whole or not at all. Throws DecodingError:
    // a text that is no valid YAML (syntax, repeated key, several documents) fails at the root
    // as data corrupted; every other failure names the path of the failing value.
    static WorkflowDocument decodeYaml(std::string_view text);
    static WorkflowDocument decode(const YamlDecoder& decoder);
    bool operator==(const WorkflowDocument&) const = default;
};

}  // namespace vantrel
