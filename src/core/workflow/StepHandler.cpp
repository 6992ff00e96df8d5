/*
 * Maps step types to the handlers that run them and shapes a handler's JSON output into step
 * outputs. Lookup gives a null pointer for an unknown type; ExecutionEngineError can describe that
 * case.
 */
#include "core/workflow/StepHandler.h"

namespace vantrel {

std::string adapterStepType(const BlockDefinition& definition) {
    return definition.effectiveHandlerType().value_or(definition.id);
}

WorkflowValueObject stepOutputsFromJSON(const nlohmann::json& output) {
    WorkflowValue value = WorkflowValue::fromJSON(output);
    // Moving out is fine because value is a local. An object such as {"a": 1} keeps its members,
    // while 5 becomes {"value": 5}.
    if (value.kind() == WorkflowValue::Kind::Object) return std::move(value.asObject());
    return WorkflowValueObject{{"value", std::move(value)}};
}

StepTypeRegistry::StepTypeRegistry(const std::vector<std::shared_ptr<StepHandler>>& handlers) {
    for (const auto& handler : handlers) {
        // Null handlers are skipped, since type() couldn't be called on them.
        if (handler) handlersByType_.insert_or_assign(handler->type(), handler);
    }
}

std::shared_ptr<StepHandler> StepTypeRegistry::handler(const std::string& type) const {
    const auto found = handlersByType_.find(type);
    return found == handlersByType_.end() ? nullptr : found->second;
}

StepTypeRegistry StepTypeRegistry::registering(std::shared_ptr<StepHandler> handler) const {
    // Copies the map but not the handlers, so both registries share the same handler objects.
    StepTypeRegistry copy = *this;
    if (handler) copy.handlersByType_.insert_or_assign(handler->type(), std::move(handler));
    return copy;
}

ExecutionEngineError::ExecutionEngineError(Kind kind, std::string stepType)
    : std::runtime_error("No handler runs the step type " + stepType), kind_(kind), stepType_(std::move(stepType)) {}

ExecutionEngineError ExecutionEngineError::missingHandler(std::string stepType) {
    return ExecutionEngineError(Kind::MissingHandler, std::move(stepType));
}

}  // namespace vantrel
