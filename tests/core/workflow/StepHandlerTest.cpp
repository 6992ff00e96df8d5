/*
 * Exercises the layer that lets a typed block handler run as a workflow step. BlockStepAdapter
 * turns a step's inputs into the handler's Input, runs it with a context built from the step and
 * the workflow, and maps the returned JSON to named outputs with timing and an audit record.
 * EchoHandler plays the typed handler and records what it was given. The step type registry and
 * the missing handler error are checked with simple stand-alone handlers.
 */
#include "core/workflow/StepHandler.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

struct GreetInput {
    std::string name;
};
// Found by nlohmann's conversion through the argument's namespace. The at call throws if the key
// is missing and get_to throws if the value is no string, which is what makes bad input fail.
void from_json(const nlohmann::json& json, GreetInput& input) { json.at("name").get_to(input.name); }

// A handler whose output shape is chosen by the input, to show how outputs are mapped.
struct EchoHandler {
    using Input = GreetInput;
    using Output = nlohmann::json;
    // Static, so the count covers all instances, including the one held inside an adapter. Tests
    // must compare with an earlier reading, not with zero.
    static inline int calls = 0;
    static inline BlockDefinition definition = [] {
        BlockDefinition block{};
        block.id = "test.echo";
        block.name = "Echo";
        block.version = "0.1.0";
        block.kind = BlockKind::Native;
        return block;
    }();
    static BlockDefinition blockDefinition() { return definition; }

    BlockExecutionResult<Output> execute(Input input, const BlockExecutionContext& context, std::stop_token) {
        ++calls;
        // Kept so that a test can see, through adapter.handler(), which context the adapter built.
        lastContext = context;
        // The input name picks the shape of the output: an object, a list, null, or by default the
        // name itself as a string. Only the object case returns an audit record.
        if (input.name == "object") return {{{"greeting", "hi"}, {"count", 2}}, AuditStepRecord{context.stepID, "t", {}, {}, {}}};
        if (input.name == "list") return {nlohmann::json::array({1, 2}), std::nullopt};
        if (input.name == "null") return {nullptr, std::nullopt};
        return {input.name, std::nullopt};
    }
    BlockExecutionContext lastContext;
};

FlowStep stepWithInputs(std::optional<WorkflowValueObject> inputs) {
    // The members are set by position, so this list has to follow the declaration order of
    // FlowStep.
    return FlowStep{"greet", "Greet", std::nullopt, "test.echo", std::nullopt, std::move(inputs), std::nullopt,
                    std::nullopt, {}, std::nullopt, std::nullopt};
}

TEST(BlockStepAdapter, MapsOutputsAndTimesTheStep) {
    BlockStepAdapter<EchoHandler> adapter{EchoHandler{}};
    EXPECT_EQ(adapter.type(), "test.echo");
    const StepExecutionContext context{"wf", {{"earlier", {{"x", WorkflowValue::integer(1)}}}}};

    auto result = adapter.execute(stepWithInputs(WorkflowValueObject{{"name", WorkflowValue::string("object")}}), context);
    // The members of an object output become the step's outputs directly, each under its own key.
    EXPECT_EQ(result.outputs, (WorkflowValueObject{{"greeting", WorkflowValue::string("hi")}, {"count", WorkflowValue::integer(2)}}));
    ASSERT_TRUE(result.stepTiming);
    EXPECT_EQ(result.stepTiming->stepID, "greet");
    EXPECT_EQ(result.stepTiming->title, "Greet");
    // A very short step may measure as exactly zero, so only a negative duration is wrong.
    EXPECT_GE(result.stepTiming->durationSeconds, 0.0);
    ASSERT_TRUE(result.stepRecord);
    EXPECT_EQ(result.stepRecord->stepID, "greet");
    EXPECT_EQ(adapter.handler().lastContext.workflowID, "wf");
    EXPECT_EQ(adapter.handler().lastContext.stepID, "greet");
    // Outputs of earlier steps must reach the handler unchanged.
    EXPECT_EQ(adapter.handler().lastContext.stepOutputs, context.stepOutputs);

    // An output that is not an object has no keys of its own, so it is stored whole under "value".
    // Null counts too: the key is present and holds a null value.
    const std::pair<const char*, WorkflowValue> wrapped[] = {
        {"text", WorkflowValue::string("text")},
        {"list", WorkflowValue::array({WorkflowValue::integer(1), WorkflowValue::integer(2)})},
        {"null", WorkflowValue()},
    };
    for (const auto& [name, value] : wrapped) {
        auto outputs = adapter.execute(stepWithInputs(WorkflowValueObject{{"name", WorkflowValue::string(name)}}), context).outputs;
        EXPECT_EQ(outputs, (WorkflowValueObject{{"value", value}})) << name;
    }
}

TEST(BlockStepAdapter, InputThatDoesNotDecodeStopsBeforeTheHandler) {
    BlockStepAdapter<EchoHandler> adapter{EchoHandler{}};
    const int before = EchoHandler::calls;
    // With no inputs the required name is missing; in the next call it is there but is an integer.
    // Both fail during decoding, and the unchanged call count shows that the handler never ran.
    EXPECT_THROW(adapter.execute(stepWithInputs(std::nullopt), {}), nlohmann::json::exception);
    EXPECT_THROW(adapter.execute(stepWithInputs(WorkflowValueObject{{"name", WorkflowValue::integer(3)}}), {}),
                 nlohmann::json::exception);
    EXPECT_EQ(EchoHandler::calls, before);
}

TEST(BlockStepAdapter, StepTypeComesFromTheHandlerTypesThenTheID) {
    BlockDefinition definition = EchoHandler::definition;
    // The definition has no handler type at first, so the id is used. Each later change adds a
    // source that ranks higher: first the block's handlerType, then the one inside execution,
    // which wins although "top" is still set.
    EXPECT_EQ(adapterStepType(definition), "test.echo");
    definition.handlerType = "top";
    EXPECT_EQ(adapterStepType(definition), "top");
    definition.execution = BlockExecutionDefinition{BlockExecutionKind::Script, "inner", {}, {}, {}, {}};
    EXPECT_EQ(adapterStepType(definition), "inner");
}

// Does nothing when executed. Its tag tells apart handlers of the same type, and type_ is a member
// because type() returns a reference that must outlive the call.
struct NamedHandler final : StepHandler {
    explicit NamedHandler(std::string type, std::string tag) : type_(std::move(type)), tag(std::move(tag)) {}
    const std::string& type() const override { return type_; }
    StepExecutionResult execute(const FlowStep&, const StepExecutionContext&, std::stop_token) override { return {}; }
    std::string type_;
    std::string tag;
};

std::string tagOf(const std::shared_ptr<StepHandler>& handler) {
    // The cast is unchecked, so it holds only for registries filled with NamedHandler, as in the
    // test below. A null pointer, the result of a failed lookup, reads as "none".
    return handler ? static_cast<NamedHandler&>(*handler).tag : "none";
}

TEST(StepTypeRegistry, LooksUpAndReplacesInCopies) {
    const StepTypeRegistry registry({std::make_shared<NamedHandler>("a", "first"), std::make_shared<NamedHandler>("a", "second"),
                                     std::make_shared<NamedHandler>("b", "b")});
    // Two handlers were given for "a" and the later one is kept. Lookup respects case, so "A"
    // finds nothing.
    EXPECT_EQ(tagOf(registry.handler("a")), "second");
    EXPECT_EQ(tagOf(registry.handler("c")), "none");
    EXPECT_EQ(tagOf(registry.handler("A")), "none");

    const auto changed = registry.registering(std::make_shared<NamedHandler>("b", "replaced"));
    EXPECT_EQ(tagOf(changed.handler("b")), "replaced");
    // The original registry still returns its own handler, since registering changed only the
    // copy.
    EXPECT_EQ(tagOf(registry.handler("b")), "b");
}

TEST(ExecutionEngineError, CarriesTheStepType) {
    const auto error = ExecutionEngineError::missingHandler("gmail_search");
    EXPECT_EQ(error.stepType(), "gmail_search");
    // Only the presence of the step type in the message is required, so the rest of the wording
    // may change.
    EXPECT_NE(std::string(error.what()).find("gmail_search"), std::string::npos);
    EXPECT_EQ(error, ExecutionEngineError::missingHandler("gmail_search"));
    EXPECT_FALSE(error == ExecutionEngineError::missingHandler("other"));
}

}  // namespace
}  // namespace vantrel
