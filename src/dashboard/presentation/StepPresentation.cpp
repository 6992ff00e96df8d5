/*
 * Turns a workflow step into the flat texts and lists that a step view shows. Config, inputs,
 * action and output schemas all pass through the same path: the entries are sorted by key, each
 * value is rendered recursively to one line of text, and each item gets an id built from the
 * step's id and its position. Accent, role, block id and network need are derived from the step's
 * own fields, and nothing here keeps state between calls.
 */
#include "dashboard/presentation/StepPresentation.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "core/base/Text.h"

namespace vantrel {

namespace {

// Map keys in code-point order after NFC; canonically equal spellings keep their byte order.
std::vector<const WorkflowValueObject::value_type*> sortedEntries(const WorkflowValueObject& object) {
    // The pointers lead into `object`, which must outlive the result and stay unmodified while it
    // is used.
    std::vector<const WorkflowValueObject::value_type*> entries;
    entries.reserve(object.size());
    for (const auto& entry : object) entries.push_back(&entry);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto* lhs, const auto* rhs) { return Text::less(lhs->first, rhs->first); });
    return entries;
}

std::string shortestDigits(double value, std::chars_format format) {
    std::array<char, 400> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format);
    if (error != std::errc{}) return "?";
    return std::string(buffer.data(), end);
}

std::string renderDouble(double value) {
    // NaN has to leave early: it fails both magnitude comparisons below and would end up as
    // "nan.0".
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    const double magnitude = std::fabs(value);
    // Very small and very large values take the exponent form: 0.00001 gives "1e-05" and 1e16
    // gives "1e+16". Zero is excluded, as it would otherwise count as very small.
    if (magnitude != 0 && (magnitude < 1e-4 || magnitude >= 1e16))
        return shortestDigits(value, std::chars_format::scientific);
    std::string text = shortestDigits(value, std::chars_format::fixed);
    // Keeps a whole double distinct from an integer: 3.0 comes back as "3" and is shown as "3.0",
    // whereas an Int 3 is shown as "3".
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

// Keys and strings go in without quotes or escapes, so the text is for reading and can't be parsed
// back. An empty object gives the two braces with two spaces between them.
std::string renderObject(const WorkflowValueObject& object) {
    std::string text = "{ ";
    bool first = true;
    for (const auto* entry : sortedEntries(object)) {
        if (!first) text += ", ";
        first = false;
        text += entry->first;
        text += ": ";
        text += renderWorkflowValue(entry->second);
    }
    return text + " }";
}

// No brackets are written, so nesting disappears: [1, [2, 3]] reads "1, 2, 3", and an empty array
// gives an empty text.
std::string renderArray(const WorkflowValueArray& elements) {
    std::string text;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) text += ", ";
        text += renderWorkflowValue(elements[i]);
    }
    return text;
}

// Null when the step has no config or lacks the key. A key holding a Null value still gives a
// pointer, which points into the step and lives no longer than its config.
const WorkflowValue* configValue(const FlowStep& step, const std::string& key) {
    if (!step.config) return nullptr;
    const auto found = step.config->find(key);
    return found == step.config->end() ? nullptr : &found->second;
}

std::vector<StepOutputPresentation> makeOutputItems(const FlowStep& step) {
    std::vector<StepOutputPresentation> items;
    if (!step.outputs) return items;
    for (std::size_t i = 0; i < step.outputs->size(); ++i) {
        const StepOutputDefinition& output = (*step.outputs)[i];
        // For step "s1" the second output gets "s1-output-1", and the first entry of its schema
        // "s1-output-1-schema-0".
        const std::string id = step.id + "-output-" + std::to_string(i);
        items.push_back(StepOutputPresentation{
            .id = id,
            .name = output.name,
            .type = output.type,
            .schema = makeKeyValueItems(output.schema, id + "-schema"),
        });
    }
    return items;
}

}  // namespace

std::string renderWorkflowValue(const WorkflowValue& value) {
    switch (value.kind()) {
        case WorkflowValue::Kind::String: return value.asString();
        case WorkflowValue::Kind::Int: return std::to_string(value.asInt());
        case WorkflowValue::Kind::Double: return renderDouble(value.asDouble());
        case WorkflowValue::Kind::Bool: return value.asBool() ? "true" : "false";
        case WorkflowValue::Kind::Array: return renderArray(value.asArray());
        case WorkflowValue::Kind::Object: return renderObject(value.asObject());
        case WorkflowValue::Kind::Null: return "null";
    }
    return "null";
}

std::vector<StepKeyValuePresentation> makeKeyValueItems(const std::optional<WorkflowValueObject>& mapping,
                                                        const std::string& prefix) {
    std::vector<StepKeyValuePresentation> items;
    if (!mapping) return items;
    const auto entries = sortedEntries(*mapping);
    items.reserve(entries.size());
    // The index counts sorted positions, so a key added in front shifts the ids of those after it.
    for (std::size_t i = 0; i < entries.size(); ++i)
        items.push_back(StepKeyValuePresentation{
            .id = prefix + "-" + std::to_string(i),
            .key = entries[i]->first,
            .value = renderWorkflowValue(entries[i]->second),
        });
    return items;
}

StepAccent accent(const FlowStep& step) {
    // The order decides when several tests match: a type "llm_approval" is human. The matches are
    // case-sensitive and may lie anywhere in the type.
    if (step.type.find("approval") != std::string::npos) return StepAccent::human;
    if (step.type.find("llm") != std::string::npos) return StepAccent::llm;
    // The key's presence is enough, whatever kind of value it holds; the role text, by contrast,
    // needs a String.
    if (configValue(step, "llm_role") != nullptr) return StepAccent::llm;
    return StepAccent::deterministic;
}

std::string normalizedBlockID(const FlowStep& step) {
    if (!step.block) return {};
    const std::string_view reference = *step.block;
    std::size_t start = 0;
    // Takes the first non-empty piece between "@" signs, lowercased: "Mail.Send@2" gives
    // "mail.send", and "@@Mail@2" skips two empty pieces and gives "mail". Without an "@", `end`
    // is the text's length and the whole text is taken; a text of only "@" signs falls through to
    // the empty result.
    while (start < reference.size()) {
        const std::size_t end = std::min(reference.find('@', start), reference.size());
        if (end > start) return Text::lowercased(reference.substr(start, end - start));
        start = end + 1;
    }
    return {};
}

bool requiresNetworkCapability(const FlowStep& step) {
    return std::any_of(step.capabilities.begin(), step.capabilities.end(), [](const std::string& capability) {
        const std::string lowered = Text::lowercased(capability);
        // The dot keeps the prefix match to sub-capabilities: "Network.http" counts, "networking"
        // does not.
        return lowered == "network" || lowered == "internet" || lowered.starts_with("network.");
    });
}

StepPresentation makeStepPresentation(const FlowStep& step) {
    const WorkflowValue* llmRole = configValue(step, "llm_role");
    return StepPresentation{
        .id = step.id,
        .title = step.name,
        .role = llmRole && llmRole->kind() == WorkflowValue::Kind::String ? llmRole->asString() : step.type,
        .accent = accent(step),
        .type = step.type,
        .actionItems = makeKeyValueItems(step.action, step.id + "-action"),
        .inputItems = makeKeyValueItems(step.inputs, step.id + "-input"),
        .configItems = makeKeyValueItems(step.config, step.id + "-config"),
        .outputItems = makeOutputItems(step),
        .capabilities = step.capabilities,
        .requiresNetwork = requiresNetworkCapability(step),
        .onError = step.onError ? std::optional<std::string>(std::string(toText(*step.onError))) : std::nullopt,
        .replacesManualMinutes = step.replacesManualMinutes,
    };
}

}  // namespace vantrel
