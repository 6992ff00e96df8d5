/*
 * Checks how WorkflowValue goes to and from JSON: which kind a literal decodes to, when two values
 * are equal, and which values or texts are refused. The tests compare through operator==, so the
 * strict equality rules are what give the decoding checks their force.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/DecodingError.h"
#include "core/WorkflowValue.h"

using vantrel::WorkflowValue;

TEST(WorkflowValueJSON, DecodesEachKindPlainly) {
    auto value = WorkflowValue::parseJSON(
        R"({"s":"1","i":42,"neg":-7,"d":1.5,"b":true,"n":null,"a":[1,"a"],"big":9223372036854775808})");
    const auto& o = value.asObject();
    EXPECT_EQ(o.at("s"), WorkflowValue::string("1"));  // a JSON string holding a digit stays text
    EXPECT_EQ(o.at("i"), WorkflowValue::integer(42));
    EXPECT_EQ(o.at("neg"), WorkflowValue::integer(-7));
    EXPECT_EQ(o.at("d"), WorkflowValue::number(1.5));
    EXPECT_EQ(o.at("b"), WorkflowValue::boolean(true));
    EXPECT_TRUE(o.at("n").isNull());
    EXPECT_EQ(o.at("a"), WorkflowValue::array({WorkflowValue::integer(1), WorkflowValue::string("a")}));
    // The literal is 2^63, one more than the largest int64, so it cannot be held as an Integer.
    EXPECT_EQ(o.at("big").kind(), WorkflowValue::Kind::Double);  // beyond int64: never unsigned
}

TEST(WorkflowValueJSON, EqualityFollowsCasesAndCanonicalEquivalence) {
    EXPECT_FALSE(WorkflowValue::integer(1) == WorkflowValue::number(1.0));
    EXPECT_FALSE(WorkflowValue::number(std::nan("")) == WorkflowValue::number(std::nan("")));
    EXPECT_TRUE(WorkflowValue::number(0.0) == WorkflowValue::number(-0.0));
    EXPECT_FALSE(WorkflowValue::array() == WorkflowValue::object());
    EXPECT_TRUE(WorkflowValue::null() == WorkflowValue::null());
    // One side is U+00E9, the other a plain e followed by U+0301. The bytes differ (C3 A9 against
    // 65 CC 81), so a bytewise comparison would fail here.
    EXPECT_TRUE(WorkflowValue::string("\xC3\xA9") == WorkflowValue::string("e\xCC\x81"));
}

TEST(WorkflowValueJSON, TextsThatLookLikeScalarsRoundTrip) {
    auto original = WorkflowValue::object({{"one", WorkflowValue::string("1")},
                                           {"yes", WorkflowValue::string("yes")},
                                           {"z", WorkflowValue::null()}});
    EXPECT_EQ(original.dumpJSON(), R"({"one":"1","yes":"yes","z":null})");
    EXPECT_EQ(WorkflowValue::parseJSON(original.dumpJSON()), original);
}

TEST(WorkflowValueJSON, NonFiniteDoubleHasNoJSONForm) {
    EXPECT_THROW(WorkflowValue::number(std::numeric_limits<double>::infinity()).dumpJSON(), std::invalid_argument);
    // The NaN sits inside an array, so the check has to reach nested values; nlohmann::json left
    // to itself would write null.
    EXPECT_THROW(WorkflowValue::array({WorkflowValue::number(std::nan(""))}).toJSON(), std::invalid_argument);
}

TEST(WorkflowValueJSON, MalformedTextIsADecodingError) {
    EXPECT_THROW(WorkflowValue::parseJSON("{\"a\":"), vantrel::DecodingError);
}
