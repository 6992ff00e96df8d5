/*
 * Builds the typed records of a workflow document from a YAML decoder, top down: decodeYaml parses
 * the text, decode takes the "flow" value, and FlowDefinition hands nested values to the decode
 * functions of the other records. Each decode first insists on a mapping, then fills an aggregate
 * by position. Braced initializers are evaluated left to right, which is what ties the order of
 * decoding to the order of the fields. Only the shape of the data is checked here; unique step ids
 * and block references are left to the loader.
 */
#include "core/workflow/WorkflowDocument.h"

#include "core/yaml/YamlDecoder.h"

namespace vantrel {

// Records decode their fields in declaration order, so the first failure is the one reported.

std::string_view toText(StepErrorBehavior behavior) noexcept {
    return behavior == StepErrorBehavior::Warn ? "warn" : "halt";
}

// The comparison is exact, so "Warn" or " halt" gives nullopt.
std::optional<StepErrorBehavior> stepErrorBehaviorFromText(std::string_view text) noexcept {
    if (text == "warn") return StepErrorBehavior::Warn;
    if (text == "halt") return StepErrorBehavior::Halt;
    return std::nullopt;
}

// Values are matched to fields by position, not by key. Swapping two of the same type, such as
// label and default, would still compile and silently exchange them.
WorkflowLLMRequirement WorkflowLLMRequirement::decode(const YamlDecoder& decoder) {
    decoder.expectMapping();
    return WorkflowLLMRequirement{
        decoder.optionalString("label"),
        decoder.optionalString("default"),
        decoder.optionalStringArray("allowed"),
        decoder.optionalString("quality_hint"),
    };
}

ROIConfiguration ROIConfiguration::decode(const YamlDecoder& decoder) {
    decoder.expectMapping();
    return ROIConfiguration{
        decoder.optionalInt("replaces_manual_minutes_per_run"),
        decoder.optionalInt("expected_runs_per_month"),
    };
}

// Decoding does not tie cron to type: a trigger of any type may have it or lack it.
TriggerDefinition TriggerDefinition::decode(const YamlDecoder& decoder) {
    decoder.expectMapping();
    return TriggerDefinition{decoder.requiredString("type"), decoder.optionalString("cron")};
}

StepOutputDefinition StepOutputDefinition::decode(const YamlDecoder& decoder) {
    decoder.expectMapping();
    return StepOutputDefinition{
        decoder.requiredString("name"),
        decoder.requiredString("type"),
        decoder.optionalValueObject("schema"),
    };
}

namespace {

// An absent key stays nullopt, so a later reader can tell a step that says nothing from one that
// says "halt". Failing through the field's own decoder, not the step's, makes the error point at
// on_error; for the value "retry" the message ends in "invalid value retry".
std::optional<StepErrorBehavior> decodeOnError(const YamlDecoder& step) {
    auto field = step.optional("on_error");
    if (!field) return std::nullopt;
    std::string text = field->string();
    auto behavior = stepErrorBehaviorFromText(text);
    if (!behavior)
        field->fail(DecodingError::Kind::DataCorrupted,
                    "Cannot initialize StepErrorBehavior from invalid value " + text);
    return behavior;
}

}  // namespace

// A missing capabilities list becomes an empty vector, so the two cannot be told apart afterwards.
// Outputs, inputs and config keep that difference by staying optional.
FlowStep FlowStep::decode(const YamlDecoder& decoder) {
    decoder.expectMapping();
    return FlowStep{
        decoder.requiredString("id"),
        decoder.requiredString("name"),
        decoder.optionalString("block"),
        decoder.requiredString("type"),
        decoder.optionalValueObject("action"),
        decoder.optionalValueObject("inputs"),
        decoder.optionalArrayOf("outputs", StepOutputDefinition::decode),
        decoder.optionalValueObject("config"),
        decoder.optionalStringArray("capabilities").value_or(std::vector<std::string>{}),
        decodeOnError(decoder),
        decoder.optionalInt("replaces_manual_minutes"),
    };
}

ArtifactField ArtifactField::decode(const YamlDecoder& decoder) {
    decoder.expectMapping();
    return ArtifactField{decoder.requiredString("label"), decoder.requiredString("value")};
}

ArtifactDefinition ArtifactDefinition::decode(const YamlDecoder& decoder) {
    decoder.expectMapping();
    return ArtifactDefinition{
        decoder.requiredString("type"),
        decoder.optionalString("path"),
        decoder.optionalString("label"),
        decoder.optionalString("action"),
        decoder.optionalArrayOf("fields", ArtifactField::decode),
    };
}

// The five flags share one type, so their order here must follow the struct exactly. A flag that
// is not written stays nullopt, which is distinct from false.
AuditConfiguration AuditConfiguration::decode(const YamlDecoder& decoder) {
    decoder.expectMapping();
    return AuditConfiguration{
        decoder.optionalBool("record_llm_calls"),
        decoder.optionalBool("record_cost"),
        decoder.optionalBool("record_manual_minutes_replaced"),
        decoder.optionalBool("record_step_timings"),
        decoder.optionalBool("record_file_operations"),
    };
}

// The default is kept as plain text and not matched against StepErrorBehavior, so a word that
// on_error would reject is accepted here.
StepFailurePolicy StepFailurePolicy::decode(const YamlDecoder& decoder) {
    decoder.expectMapping();
    return StepFailurePolicy{decoder.optionalString("default"), decoder.optionalString("quarantine_folder")};
}

// Triggers and steps land in plain vectors, so unlike artifacts they have no absent state in the
// record. A failure in any nested decode abandons the whole definition; no partial flow is
// returned.
FlowDefinition FlowDefinition::decode(const YamlDecoder& decoder) {
    decoder.expectMapping();
    return FlowDefinition{
        decoder.requiredString("id"),
        decoder.requiredString("name"),
        decoder.requiredString("version"),
        decoder.optionalString("description"),
        decoder.optionalStringArray("requires_profile_schema"),
        decoder.optionalRecord("roi", ROIConfiguration::decode),
        decoder.optionalMapOf("llm_requirements", WorkflowLLMRequirement::decode),
        decoder.arrayOf("triggers", TriggerDefinition::decode),
        decoder.arrayOf("steps", FlowStep::decode),
        decoder.optionalArrayOf("artifacts", ArtifactDefinition::decode),
        decoder.optionalRecord("audit", AuditConfiguration::decode),
        decoder.optionalRecord("on_step_failure", StepFailurePolicy::decode),
    };
}

WorkflowDocument WorkflowDocument::decode(const YamlDecoder& decoder) {
    decoder.expectMapping();
    return WorkflowDocument{FlowDefinition::decode(decoder.required("flow"))};
}

// The text is not tested for UTF-8 at this point; the locator and the loader both do that before
// they call.
WorkflowDocument WorkflowDocument::decodeYaml(std::string_view text) { return decode(YamlDecoder::parse(text)); }

}  // namespace vantrel
