#pragma once

#include <chrono>
#include <concepts>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/audit/AuditRecords.h"
#include "core/workflow/BlockManifest.h"
#include "core/workflow/WorkflowDocument.h"
#include "core/workflow/WorkflowValue.h"

namespace vantrel {

// The outputs of the steps that ran before, by step id.
using StepOutputsByStep = Text::CanonicalMap<WorkflowValueObject>;

// What a step handler is given besides the step.
struct StepExecutionContext {
    std::string workflowID;
    StepOutputsByStep stepOutputs;
};

// What a step handler returns.
struct StepExecutionResult {
    WorkflowValueObject outputs;
    std::optional<AuditStepTiming> stepTiming;
    std::optional<AuditStepRecord> stepRecord;
};

// What a block handler is given besides its input.
struct BlockExecutionContext {
    std::string workflowID;
    std::string stepID;
    StepOutputsByStep stepOutputs;
};

template <typename Output>
struct BlockExecutionResult {
    Output output;
    std::optional<AuditStepRecord> stepRecord;
};

// Runs the steps of one step type. `execute` blocks until the step is done; run it on a worker
// thread and stop it through the token.
class StepHandler {
public:
    virtual ~StepHandler() = default;
    virtual const std::string& type() const = 0;
    virtual StepExecutionResult execute(const FlowStep& step, const StepExecutionContext& context,
                                        std::stop_token stop = {}) = 0;
};

// Runs one block with typed input and output. `Input` reads from JSON and `Output` writes to
// JSON through nlohmann's from_json/to_json; the block's manifest belongs to the handler type.
template <typename H>
concept BlockHandler = requires(H& handler, typename H::Input input, const BlockExecutionContext& context,
                                std::stop_token stop, const nlohmann::json& json, const typename H::Output& output) {
    { H::blockDefinition() } -> std::convertible_to<BlockDefinition>;
    { json.template get<typename H::Input>() } -> std::same_as<typename H::Input>;
    { nlohmann::json(output) };
    { handler.execute(std::move(input), context, stop) } -> std::same_as<BlockExecutionResult<typename H::Output>>;
};

// The step type a block handler serves: its manifest's effective handler type, else its id.
std::string adapterStepType(const BlockDefinition& definition);

// Outputs from a handler's JSON output: an object's members, anything else under "value".
WorkflowValueObject stepOutputsFromJSON(const nlohmann::json& output);

// Runs a typed block handler as a step handler, passing input and output through JSON. Decoding
// and handler failures pass through unchanged; the handler is not called when the input does not
// decode. The timing covers decoding, the handler and encoding.
template <BlockHandler Handler>
class BlockStepAdapter final : public StepHandler {
public:
    explicit BlockStepAdapter(Handler handler)
        : type_(adapterStepType(Handler::blockDefinition())), handler_(std::move(handler)) {}

    const std::string& type() const override { return type_; }

    StepExecutionResult execute(const FlowStep& step, const StepExecutionContext& context,
                                std::stop_token stop = {}) override {
        const auto start = std::chrono::steady_clock::now();
        const nlohmann::json inputJSON = workflowObjectToJSON(step.inputs.value_or(WorkflowValueObject{}));
        auto input = inputJSON.template get<typename Handler::Input>();
        BlockExecutionContext blockContext{context.workflowID, step.id, context.stepOutputs};
        auto result = handler_.execute(std::move(input), blockContext, stop);
        WorkflowValueObject outputs = stepOutputsFromJSON(nlohmann::json(result.output));
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        return StepExecutionResult{std::move(outputs), AuditStepTiming{step.id, step.name, elapsed.count()},
                                   std::move(result.stepRecord)};
    }

    const Handler& handler() const noexcept { return handler_; }

private:
    std::string type_;
    Handler handler_;
};

// Finds the handler of a step type. Immutable; `registering` returns a changed copy.
class StepTypeRegistry {
public:
    // One handler per type: of handlers with the same type, the later one is kept.
    explicit StepTypeRegistry(const std::vector<std::shared_ptr<StepHandler>>& handlers = {});

    std::shared_ptr<StepHandler> handler(const std::string& type) const;
    StepTypeRegistry registering(std::shared_ptr<StepHandler> handler) const;

private:
    Text::CanonicalMap<std::shared_ptr<StepHandler>> handlersByType_;
};

// A step type that no handler runs.
class ExecutionEngineError : public std::runtime_error {
public:
    enum class Kind { MissingHandler };

    static ExecutionEngineError missingHandler(std::string stepType);

    Kind kind() const noexcept { return kind_; }
    const std::string& stepType() const noexcept { return stepType_; }
    static const char* typeName() noexcept { return "ExecutionEngineError"; }

    friend bool operator==(const ExecutionEngineError& lhs, const ExecutionEngineError& rhs) {
        return lhs.kind_ == rhs.kind_ && lhs.stepType_ == rhs.stepType_;
    }

private:
    ExecutionEngineError(Kind kind, std::string stepType);
    Kind kind_;
    std::string stepType_;
};

}  // namespace vantrel
