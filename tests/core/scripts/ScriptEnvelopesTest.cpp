/*
 * Checks how the JSON envelopes exchanged with script blocks are read and written. Text or parsed
 * JSON goes through the decode functions, and the result is inspected, encoded again and compared,
 * or a DecodingError is expected. Input envelopes are built around one shared valid context, which
 * tests copy and damage in one place at a time, so a refusal can be traced to that change. Hostile
 * shapes such as extreme nesting, embedded NULs and numbers out of range must end in the same
 * error type as ordinary mistakes.
 */
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/DecodingError.h"
#include "core/scripts/ScriptEnvelopes.h"

using namespace vantrel;
using namespace std::string_literals;

namespace {

// The value of "s0" is itself JSON text kept as a string: after decoding it reads {"k":1} and
// isn't parsed further.
const char* kContext = R"({"workflow_id":"wf","flow_name":"Flow","step_id":"s1","block_id":"b.x",
  "block_version":"1.0.0","bundle_root":"/b","staging_dir":"/s","previous_outputs":{"s0":"{\"k\":1}"}})";

nlohmann::json contextJSON() { return nlohmann::json::parse(kContext); }

}  // namespace

TEST(ScriptBlockOutputEnvelope, AuditIsOptionalAndValuesKeepTheirKinds) {
    auto plain = decodeScriptBlockOutputEnvelope(R"({"outputs":{}})");
    EXPECT_TRUE(plain.outputs.empty());
    EXPECT_FALSE(plain.audit.has_value());
    // An explicit null means the same as a missing audit, and encoding then leaves the key out.
    EXPECT_EQ(decodeScriptBlockOutputEnvelope(R"({"outputs":{},"audit":null})"), plain);
    EXPECT_FALSE(nlohmann::json::parse(encodeJSON(plain)).contains("audit"));

    // An empty object is still an audit: it stays present through encoding and makes the envelope
    // unequal to one without it.
    auto withAudit = decodeScriptBlockOutputEnvelope(R"({"outputs":{},"audit":{}})");
    ASSERT_TRUE(withAudit.audit.has_value());
    EXPECT_TRUE(nlohmann::json::parse(encodeJSON(withAudit)).contains("audit"));
    EXPECT_FALSE(withAudit == plain);

    // White space after the envelope is allowed. The list mixes kinds to show that 1 stays an
    // integer while 2.5 becomes a double.
    auto rich = decodeScriptBlockOutputEnvelope(
        "{\"outputs\":{\"n\":[1,2.5,true,null,{\"s\":\"t\"}],\"i\":7,\"d\":0.5}} \n");
    const auto& list = rich.outputs.at("n").asArray();
    EXPECT_EQ(list[0].kind(), WorkflowValue::Kind::Int);
    EXPECT_EQ(list[1].kind(), WorkflowValue::Kind::Double);
    EXPECT_EQ(list[2].kind(), WorkflowValue::Kind::Bool);
    EXPECT_EQ(list[3].kind(), WorkflowValue::Kind::Null);
    EXPECT_EQ(list[4].asObject().at("s").asString(), "t");
    EXPECT_EQ(decodeScriptBlockOutputEnvelope(encodeJSON(rich)), rich);
}

TEST(ScriptBlockOutputEnvelope, RefusesWhatIsNotOneEnvelope) {
    // Covers a missing, mistyped and null "outputs", a root that isn't an object, log text ahead
    // of the envelope, and an audit of the wrong type.
    for (const char* bad : {R"({"audit":{}})", R"({"outputs":[]})", R"({"outputs":null})", R"([])",
                            "working...\n{\"outputs\":{}}", R"({"outputs":{},"audit":3})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(decodeScriptBlockOutputEnvelope(bad), DecodingError);
    }
}

TEST(ScriptBlockInputEnvelope, RequiresEveryContextKeyAndIgnoresExtras) {
    // The unknown key "future" is ignored, so an envelope with additional fields can still be
    // read.
    nlohmann::json envelope{{"inputs", {{"a", 1}}}, {"context", contextJSON()}, {"future", true}};
    auto decoded = scriptBlockInputEnvelopeFromJSON(envelope);
    EXPECT_EQ(decoded.context.stagingDirectory, "/s");
    EXPECT_EQ(decoded.context.previousOutputs.at("s0"), "{\"k\":1}");
    EXPECT_EQ(decodeScriptBlockInputEnvelope(encodeJSON(decoded)), decoded);

    for (const char* key : {"workflow_id", "flow_name", "step_id", "block_id", "block_version", "bundle_root",
                            "staging_dir", "previous_outputs"}) {
        SCOPED_TRACE(key);
        // Each round starts from a fresh copy, so exactly one key is missing or null. Null is no
        // substitute for a value here, unlike for the output's audit.
        auto missing = envelope;
        missing["context"].erase(key);
        EXPECT_THROW(scriptBlockInputEnvelopeFromJSON(missing), DecodingError);
        auto nulled = envelope;
        nulled["context"][key] = nullptr;
        EXPECT_THROW(scriptBlockInputEnvelopeFromJSON(nulled), DecodingError);
    }
    auto wrongPrevious = envelope;
    // Earlier outputs must be strings; a number isn't converted.
    wrongPrevious["context"]["previous_outputs"]["s0"] = 1;
    EXPECT_THROW(scriptBlockInputEnvelopeFromJSON(wrongPrevious), DecodingError);
    auto noInputs = envelope;
    noInputs.erase("inputs");
    EXPECT_THROW(scriptBlockInputEnvelopeFromJSON(noInputs), DecodingError);

    // The key is required, but its object may be empty, as it would be with no earlier steps.
    auto empty = envelope;
    empty["context"]["previous_outputs"] = nlohmann::json::object();
    EXPECT_TRUE(scriptBlockInputEnvelopeFromJSON(empty).context.previousOutputs.empty());
}

TEST(ScriptBlockEnvelopes, RefuseDeepNestingInsteadOfExhaustingTheStack) {
    // Handling one stack frame per level would overflow at 200,000 levels, and a crash can't be
    // caught. The nesting has to be refused before anything recurses through it.
    const std::size_t depth = 200000;
    std::string nested = std::string(depth, '[') + std::string(depth, ']');
    EXPECT_THROW(decodeScriptBlockOutputEnvelope(R"({"outputs":{"a":)" + nested + "}}"), DecodingError);
    // A valid context follows the nested value, so depth is the reason for the refusal.
    EXPECT_THROW(decodeScriptBlockInputEnvelope(R"({"inputs":{"a":)" + nested + R"(},"context":)" + kContext + "}"),
                 DecodingError);

    // Ordinary nesting still reads.
    std::string shallow = std::string(50, '[') + std::string(50, ']');
    EXPECT_NO_THROW(decodeScriptBlockOutputEnvelope(R"({"outputs":{"a":)" + shallow + "}}"));
}

TEST(ScriptBlockEnvelopes, EveryJSONFailureIsADecodingError) {
    // The s suffix makes the first operand a std::string; two plain character pointers can't be
    // joined with +.
    const std::string input = R"({"inputs":{},"context":)"s + kContext + "}";
    const std::string output = R"({"outputs":{"a":1}})";
    // The library alone would stop at a NUL and accept the envelope before it, and would let a
    // number beyond the range of a double escape as its own exception.
    for (const std::string& tail : {"\0"s, "\0garbage"s, "\n\0{}"s}) {
        SCOPED_TRACE(tail);
        EXPECT_THROW(decodeScriptBlockOutputEnvelope(output + tail), DecodingError);
        EXPECT_THROW(decodeScriptBlockInputEnvelope(input + tail), DecodingError);
    }
    // A double ends near 1.8e308, so both this number and the negative one below are out of range.
    // They must be refused, not turned into infinity.
    EXPECT_THROW(decodeScriptBlockOutputEnvelope(R"({"outputs":{"a":[1.5e+9999]}})"), DecodingError);
    EXPECT_THROW(decodeScriptBlockInputEnvelope(R"({"inputs":{"a":-1e999},"context":)"s + kContext + "}"),
                 DecodingError);
    // Both keys read "café", one with a single "é" and the other with "e" plus a combining accent.
    // They count as the same key, so the object holds a duplicate.
    EXPECT_THROW(decodeScriptBlockOutputEnvelope("{\"outputs\":{\"caf\xC3\xA9\":1,\"cafe\xCC\x81\":2}}"),
                 DecodingError);
}

TEST(ScriptBlockEnvelopes, KeyedMapsCompareAsText) {
    auto lhs = decodeScriptBlockInputEnvelope(R"({"inputs":{"caf\u00e9":1},"context":)"s + kContext + "}");
    auto rhs = decodeScriptBlockInputEnvelope(R"({"inputs":{"cafe\u0301":1},"context":)"s + kContext + "}");
    EXPECT_EQ(lhs, rhs);
    // The entries are also listed in the opposite order, so neither spelling nor insertion order
    // may affect equality.
    rhs.context.previousOutputs = {{"s0", "{\"k\":1}"}, {"cafe\xCC\x81", "x"}};
    lhs.context.previousOutputs = {{"caf\xC3\xA9", "x"}, {"s0", "{\"k\":1}"}};
    EXPECT_EQ(lhs, rhs);
}
