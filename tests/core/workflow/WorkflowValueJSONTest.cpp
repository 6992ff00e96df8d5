/*
 * Pins down how a workflow value maps to and from JSON text, and when two values count as equal.
 * Most checks build a value with the factory functions or by parsing, then compare it or dump it
 * again. Two themes run through the tests: texts and object keys are equal under Unicode canonical
 * equivalence rather than byte by byte, and input that could not be held without loss is refused
 * with a DecodingError. The last test adds the storage rule for long texts, which copies share.
 */
#include <cmath>
#include <limits>
#include <string>
#include <variant>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/DecodingError.h"
#include "core/workflow/WorkflowValue.h"

using vantrel::WorkflowValue;
using namespace std::string_literals;

namespace {

// "café" with a precomposed é and with e + U+0301; the Kelvin sign and K.
const std::string kComposed = "caf\xC3\xA9";
const std::string kDecomposed = "cafe\xCC\x81";
const std::string kKelvin = "\xE2\x84\xAA";

}  // namespace

// Integers and fractions land in different kinds, and since equality looks at the kind, these
// comparisons check the chosen kind along with the value.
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
    // 9223372036854775808 is one more than the largest int64.
    EXPECT_EQ(o.at("big").kind(), WorkflowValue::Kind::Double);  // beyond int64: never unsigned
}

TEST(WorkflowValueJSON, EqualityFollowsCasesAndCanonicalEquivalence) {
    // The kind takes part in equality, so integer 1 and number 1.0 differ although they are
    // numerically the same. Within the Double kind the usual floating-point rules apply: NaN
    // differs from itself, and the two zeros are equal.
    EXPECT_FALSE(WorkflowValue::integer(1) == WorkflowValue::number(1.0));
    EXPECT_FALSE(WorkflowValue::number(std::nan("")) == WorkflowValue::number(std::nan("")));
    EXPECT_TRUE(WorkflowValue::number(0.0) == WorkflowValue::number(-0.0));
    EXPECT_FALSE(WorkflowValue::array() == WorkflowValue::object());
    EXPECT_TRUE(WorkflowValue::null() == WorkflowValue::null());
    EXPECT_TRUE(WorkflowValue::string("\xC3\xA9") == WorkflowValue::string("e\xCC\x81"));
}

TEST(WorkflowValueJSON, TextsThatLookLikeScalarsRoundTrip) {
    auto original = WorkflowValue::object({{"one", WorkflowValue::string("1")},
                                           {"yes", WorkflowValue::string("yes")},
                                           {"z", WorkflowValue::null()}});
    // The quotes around 1 and yes must survive the dump, since they are what keeps these values
    // texts when the result is parsed again.
    EXPECT_EQ(original.dumpJSON(), R"({"one":"1","yes":"yes","z":null})");
    EXPECT_EQ(WorkflowValue::parseJSON(original.dumpJSON()), original);
}

TEST(WorkflowValueJSON, NonFiniteDoubleHasNoJSONForm) {
    EXPECT_THROW(WorkflowValue::number(std::numeric_limits<double>::infinity()).dumpJSON(), std::invalid_argument);
    // The NaN sits inside an array, so the refusal has to reach through containers and hold for
    // toJSON as well as for dumpJSON.
    EXPECT_THROW(WorkflowValue::array({WorkflowValue::number(std::nan(""))}).toJSON(), std::invalid_argument);
}

TEST(WorkflowValueJSON, MalformedTextIsADecodingError) {
    EXPECT_THROW(WorkflowValue::parseJSON("{\"a\":"), vantrel::DecodingError);
}

TEST(WorkflowValueJSON, ObjectKeysCompareAsText) {
    struct Case {
        std::string lhs, rhs;
        bool equal;
    };
    const Case cases[] = {
        {kComposed, kDecomposed, true},
        {kDecomposed, kComposed, true},
        {kKelvin, "K", true},
        {kComposed, "cafe", false},
        {"K", "k", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lhs + " against " + c.rhs);
        // The two objects list their keys in opposite order, so equality may not depend on
        // insertion order. Both directions are compared because key equivalence has to be
        // symmetric.
        const auto lhs = WorkflowValue::object({{c.lhs, WorkflowValue::integer(1)}, {"x", WorkflowValue::null()}});
        const auto rhs = WorkflowValue::object({{"x", WorkflowValue::null()}, {c.rhs, WorkflowValue::integer(1)}});
        EXPECT_EQ(lhs == rhs, c.equal);
        EXPECT_EQ(rhs == lhs, c.equal);
        // Lookup must follow the same rule as equality; otherwise two equal objects could disagree
        // on whether they hold a key.
        EXPECT_EQ(lhs.asObject().contains(c.rhs), c.equal);
    }
    // Same keys, different values: still unequal.
    EXPECT_FALSE(WorkflowValue::object({{kComposed, WorkflowValue::integer(1)}}) ==
                 WorkflowValue::object({{kDecomposed, WorkflowValue::integer(2)}}));
}

TEST(WorkflowValueJSON, OneKeyKeepsTheSpellingFirstWritten) {
    vantrel::WorkflowValueObject object;
    object.insert_or_assign(kDecomposed, WorkflowValue::integer(1));
    // The second spelling finds the existing entry, replaces its value and leaves its key alone:
    // the size stays 1 and the dump shows the decomposed spelling with 2.
    object.insert_or_assign(kComposed, WorkflowValue::integer(2));
    ASSERT_EQ(object.size(), 1u);
    EXPECT_EQ(WorkflowValue::object(object).dumpJSON(), "{\"" + kDecomposed + "\":2}");
    // A JSON object spelling one key twice cannot be held without losing one of the values.
    EXPECT_THROW(WorkflowValue::parseJSON("{\"" + kComposed + "\":1,\"" + kDecomposed + "\":2}"),
                 vantrel::DecodingError);
}

TEST(WorkflowValueJSON, RefusesWhatIsNotExactlyOneJSONText) {
    // The s suffix matters here: it builds strings with their full length, while a plain literal
    // would end at the first NUL and hide the bytes after it. The last two inputs are well-formed
    // numbers too large for a double.
    for (const std::string& bad : {"123\0anything"s, "{\"a\":1}\0garbage"s, "\0"s, "\"a\0b\""s, "[1.5e+9999]"s,
                                   "-1e400"s}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(WorkflowValue::parseJSON(bad), vantrel::DecodingError);
    }
    EXPECT_EQ(WorkflowValue::parseJSON(" 123\n"), WorkflowValue::integer(123));
    EXPECT_EQ(WorkflowValue::parseJSON("\"a\\u0000b\""), WorkflowValue::string("a\0b"s));  // an escaped NUL is text
}

TEST(WorkflowValueJSON, LongTextsAreSharedByCopiesAndReadAsAnyText) {
    // Four times the minimum puts this text clearly on the shared side, while "a.pdf" serves as
    // the short text that each copy holds for itself.
    const std::string longText(4 * WorkflowValue::kSharedTextMinimum, 'x');
    const WorkflowValue original = WorkflowValue::parseJSON("{\"body\":\"" + longText + "\",\"name\":\"a.pdf\"}");
    const WorkflowValue copy = original;  // NOLINT: the copy is the point
    const WorkflowValue& body = original.asObject().at("body");
    const WorkflowValue& copiedBody = copy.asObject().at("body");
    EXPECT_EQ(copiedBody.kind(), WorkflowValue::Kind::String);
    EXPECT_EQ(copiedBody.asString(), longText);
    // Comparing addresses proves sharing, where equal contents would not. The short name below
    // must have different addresses in the two copies.
    EXPECT_EQ(&copiedBody.asString(), &body.asString());
    EXPECT_NE(&copy.asObject().at("name").asString(), &original.asObject().at("name").asString());
    EXPECT_EQ(copy, original);
    EXPECT_EQ(copy.dumpJSON(), original.dumpJSON());

    // A held text and a plain one of the same bytes are one value; a SharedText keeps its buffer.
    EXPECT_EQ(body, WorkflowValue::string(std::string(longText)));
    // Canonical equivalence has to hold for long texts too, so equality cannot stop at comparing
    // buffers or bytes.
    EXPECT_EQ(WorkflowValue::string(kDecomposed + longText), WorkflowValue::string(kComposed + longText));
    const vantrel::SharedText shared(longText);
    const WorkflowValue fromShared = WorkflowValue::stringSharing(shared);
    EXPECT_TRUE(fromShared.sharedString().sharesStorageWith(shared));
    EXPECT_EQ(WorkflowValue::string("short").sharedString(), vantrel::SharedText("short"));
    // An empty handle, unlike a handle to an empty text, turns into a null value.
    EXPECT_TRUE(WorkflowValue::stringSharing(vantrel::SharedText()).isNull());
    EXPECT_THROW(WorkflowValue::integer(1).sharedString(), std::bad_variant_access);
}
