#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "environment/AppSettings.h"
#include "runtime/AuditPayloadEncoder.h"

using namespace vantrel;

TEST(AuditPayloadEncoder, PrettySortedAndTolerantOfBadBytes) {
    const WorkflowValueObject payload = {
        {"zeta", WorkflowValue::array({WorkflowValue::integer(1), WorkflowValue::null()})},
        {"\xC3\xA9t\xC3\xA9", WorkflowValue::boolean(true)},
        {"alpha", WorkflowValue::object({{"b", WorkflowValue::string("x")}, {"a", WorkflowValue::number(0.5)}})},
    };
    EXPECT_EQ(AuditPayloadEncoder::encode(payload),
              "{\n  \"alpha\": {\n    \"a\": 0.5,\n    \"b\": \"x\"\n  },\n  \"zeta\": [\n    1,\n    null\n  ],\n"
              "  \"\xC3\xA9t\xC3\xA9\": true\n}");
    EXPECT_EQ(EngineJSONEncoder::encode(payload), "{\"alpha\":{\"a\":0.5,\"b\":\"x\"},\"zeta\":[1,null],\"\xC3\xA9t\xC3\xA9\":true}");

    // Bytes that are not UTF-8, in a key or a value, become U+FFFD instead of failing the record.
    const nlohmann::json bad = {{"k\xFF", "v\xC3"}};
    EXPECT_EQ(EngineJSONEncoder::encode(bad), "{\"k\xEF\xBF\xBD\":\"v\xEF\xBF\xBD\"}");
    EXPECT_EQ(AuditPayloadEncoder::encode(bad), "{\n  \"k\xEF\xBF\xBD\": \"v\xEF\xBF\xBD\"\n}");

    // Non-finite numbers have no JSON form: never a silent null.
    EXPECT_THROW(AuditPayloadEncoder::encode(nlohmann::json{{"x", {1.0, NAN}}}), std::invalid_argument);
    EXPECT_THROW(EngineJSONEncoder::encode(nlohmann::json(INFINITY)), std::invalid_argument);
    EXPECT_THROW(EngineJSONEncoder::encode(WorkflowValue::number(NAN)), std::invalid_argument);
    EXPECT_EQ(AuditPayloadEncoder::encodeIfPossible({{"x", WorkflowValue::number(NAN)}}), std::nullopt);
}

TEST(AuditPayloadEncoder, RedactorBlanksTheSettingsSecrets) {
    AppSettings settings = AppSettings::defaults();
    settings.anthropicAPIKey = "  sk-ant-api03-secret\n";
    settings.gmailAccessToken = "ya29.tok\"en";
    const AuditSecretRedactor redactor(settings);

    EXPECT_EQ(redactor.apply("key sk-ant-api03-secret used twice: sk-ant-api03-secret"),
              "key [redacted] used twice: [redacted]");
    EXPECT_EQ(redactor.apply(std::string(R"({"token":"ya29.tok\"en"})")), R"({"token":"[redacted]"})")
        << "the JSON-escaped spelling";
    EXPECT_EQ(redactor.apply("ya29.tok\"en"), "[redacted]");
    EXPECT_EQ(redactor.applyToOptional(std::nullopt), std::nullopt);

    AuditStepRecord record{"s", "Step", "in sk-ant-api03-secret", std::nullopt, "err ya29.tok\"en"};
    const AuditStepRecord redacted = redactor.apply(record);
    EXPECT_EQ(redacted.inputJSON, "in [redacted]");
    EXPECT_EQ(redacted.outputJSON, std::nullopt);
    EXPECT_EQ(redacted.errorJSON, "err [redacted]");
    EXPECT_EQ(redacted.stepID, "s");

    // Short or blank values are no secrets worth blanking out of every text.
    const AuditSecretRedactor shortOnes(std::vector<std::string>{"abc1234", "   ", ""});
    EXPECT_EQ(shortOnes.apply("abc1234 stays"), "abc1234 stays");
    EXPECT_EQ(AuditSecretRedactor().apply("anything"), "anything");
}

// The compact form is written value by value; it must match the JSON tree's dump byte for byte.
TEST(AuditPayloadEncoder, CompactFormOfAValueIsItsJSONDump) {
    const std::string longText = std::string(600, 'b') + "\"\\\n\x01\xFF";
    const WorkflowValueObject nested = {
        {"cafe\xCC\x81", WorkflowValue::integer(-7)},  // sorts after the precomposed "caf\xC3\xA9" by bytes
        {"caf\xC3\xA9-x", WorkflowValue::number(0.1)},
        {"Z", WorkflowValue::array({WorkflowValue::number(1e300), WorkflowValue::number(-0.0), WorkflowValue::number(2.0),
                                    WorkflowValue::boolean(false), WorkflowValue::array(), WorkflowValue::object()})},
    };
    const std::vector<WorkflowValue> values = {
        WorkflowValue::string(longText),
        WorkflowValue::string("k\xFF"),
        WorkflowValue::integer(INT64_MIN),
        WorkflowValue::null(),
        WorkflowValue::object(nested),
        WorkflowValue::array({WorkflowValue::object(nested), WorkflowValue::string(longText)}),
    };
    for (const WorkflowValue& value : values) {
        SCOPED_TRACE(value.toJSON().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        EXPECT_EQ(EngineJSONEncoder::encode(value), EngineJSONEncoder::encode(value.toJSON()));
    }
    EXPECT_EQ(EngineJSONEncoder::encode(nested), EngineJSONEncoder::encode(workflowObjectToJSON(nested)));
    EXPECT_THROW(EngineJSONEncoder::encode(WorkflowValueObject{{"x", WorkflowValue::array({WorkflowValue::number(INFINITY)})}}),
                 std::invalid_argument);
}
