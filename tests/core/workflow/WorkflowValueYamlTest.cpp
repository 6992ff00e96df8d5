/*
 * Fixes how YAML scalars turn into typed workflow values and how the stricter field readers treat
 * the same spellings. The tests read a small YAML document, pick a node and convert it, then
 * compare both the value and its kind. Plain scalars are tried as null, boolean, integer and
 * floating point before they count as text, whereas quoted, block or string-tagged scalars stay
 * text. Two further tests carry values through JSON, covering texts that look like scalars and
 * very deep nesting.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/DecodingError.h"
#include "core/workflow/WorkflowValue.h"
#include "core/yaml/YamlReader.h"
#include "core/yaml/YamlScalar.h"

using vantrel::WorkflowValue;

namespace {

// Places the snippet as the value of a key, so an empty snippet means a key without a value, and
// the two-space indent in the block scalar examples is relative to that key. The result is
// returned by value and does not need the document after the call.
WorkflowValue decode(const std::string& yaml) {
    auto root = vantrel::readYamlDocument("v: " + yaml + "\n");
    return WorkflowValue::fromYaml(*root->find("v"));
}

struct Example {
    const char* yaml;
    WorkflowValue expected;
};

WorkflowValue s(const char* text) { return WorkflowValue::string(text); }
WorkflowValue i(std::int64_t n) { return WorkflowValue::integer(n); }
WorkflowValue d(double x) { return WorkflowValue::number(x); }
WorkflowValue b(bool f) { return WorkflowValue::boolean(f); }

}  // namespace

TEST(WorkflowValueYaml, ScalarsFollowTheRulesInOrder) {
    // Base prefixes and a leading zero select the base: 0x1F is 31 and 017 is 1*8+7 = 15. Colons
    // mean base 60, so 1:30 is 1*60+30 = 90, while 1:75 stays text because 75 is no valid base-60
    // digit. 08 is no octal number and becomes the double 8.0; likewise 09:30 becomes 9*60+30 =
    // 570.0. One past the int64 maximum also becomes a double.
    const std::vector<Example> examples = {
        {"", WorkflowValue::null()}, {"~", WorkflowValue::null()}, {"null", WorkflowValue::null()},
        {"NULL", WorkflowValue::null()}, {"Null", WorkflowValue::null()},
        {"true", b(true)}, {"yes", b(true)}, {"On", b(true)}, {"YES", b(true)}, {"oFF", b(false)},
        {"false", b(false)}, {"no", b(false)}, {"off", b(false)},
        {"'yes'", s("yes")}, {"\"true\"", s("true")}, {"'null'", s("null")}, {"''", s("")}, {"\"\"", s("")},
        {"!!str yes", s("yes")},
        {"1", i(1)}, {"+1", i(1)}, {"-42", i(-42)}, {"1_000", i(1000)}, {"0", i(0)},
        {"0x1F", i(31)}, {"0o17", i(15)}, {"017", i(15)}, {"0b101", i(5)}, {"-0x10", i(-16)}, {"010", i(8)},
        {"1:30", i(90)}, {"1:00:00", i(3600)}, {"-1:30", i(-90)},
        {"9223372036854775807", i(std::numeric_limits<std::int64_t>::max())},
        {"-9223372036854775808", i(std::numeric_limits<std::int64_t>::min())},
        {"1.0", d(1.0)}, {"1.5", d(1.5)}, {"-0.25", d(-0.25)}, {"1e3", d(1000.0)}, {"1_000.5", d(1000.5)},
        {"08", d(8.0)}, {"09", d(9.0)}, {"09:30", d(570.0)}, {"0x1G", s("0x1G")},
        {".inf", d(std::numeric_limits<double>::infinity())}, {"+.INF", d(std::numeric_limits<double>::infinity())},
        {"-.inf", d(-std::numeric_limits<double>::infinity())},
        {"9223372036854775808", d(9223372036854775808.0)},
        {"'1'", s("1")}, {"\"42\"", s("42")}, {"hello", s("hello")}, {"0.1.0", s("0.1.0")},
        {"2024-05-01", s("2024-05-01")}, {"y", s("y")}, {"n", s("n")}, {"inf", s("inf")}, {"nan", s("nan")},
        {"0x10p1", s("0x10p1")}, {"1:75", s("1:75")}, {"'1.0'", s("1.0")},
        {"|\n  yes\n", s("yes\n")}, {">-\n  a\n  b\n", s("a b")},
        {"[1, 'a']", WorkflowValue::array({i(1), s("a")})},
        {"{a: 1, b: }", WorkflowValue::object({{"a", i(1)}, {"b", WorkflowValue::null()}})},
    };
    for (const auto& example : examples) {
        WorkflowValue value = decode(example.yaml);
        // The kind is printed because a mismatch such as integer 1 against double 1.0 is hard to
        // see from the value alone.
        EXPECT_EQ(value, example.expected)
            << "for " << example.yaml << ", got kind " << static_cast<int>(value.kind());
    }
}

TEST(WorkflowValueYaml, NotANumberIsADoubleEqualToNothing) {
    // NaN cannot sit in the table above, since the comparison there would fail even for a correct
    // result.
    WorkflowValue value = decode(".NaN");
    ASSERT_EQ(value.kind(), WorkflowValue::Kind::Double);
    EXPECT_TRUE(std::isnan(value.asDouble()));
    EXPECT_FALSE(value == value);
}

TEST(WorkflowValueYaml, EmptyMappingValueKeepsItsKeyWithNull) {
    auto root = vantrel::readYamlDocument("inputs:\n  folder:\n  count: 2\n");
    auto object = vantrel::workflowObjectFromYaml(*root->find("inputs"));
    ASSERT_EQ(object.size(), 2u);
    EXPECT_TRUE(object.at("folder").isNull());
    EXPECT_EQ(object.at("count"), i(2));
}

TEST(WorkflowValueYaml, TextsThatLookLikeScalarsStayTextsThroughJSON) {
    auto root = vantrel::readYamlDocument("a: '1'\nb: 'yes'\nc: 1\n");
    WorkflowValue value = WorkflowValue::fromYaml(*root);
    // Only c was written plain, so only c becomes a number; the quoting in the YAML decides the
    // kind that the JSON then has to keep.
    EXPECT_EQ(value.dumpJSON(), R"({"a":"1","b":"yes","c":1})");
    EXPECT_EQ(WorkflowValue::parseJSON(value.dumpJSON()), value);
}

TEST(YamlScalar, FieldKindsReadOnlyTheirOwnForms) {
    using namespace vantrel::YamlScalar;
    EXPECT_FALSE(intFromText("0x"));        // prefix without digits
    EXPECT_FALSE(intFromText("08"));        // octal fails and no other base is tried
    EXPECT_FALSE(intFromText("+-5"));
    EXPECT_FALSE(intFromText("1.5"));
    EXPECT_FALSE(intFromText(""));
    EXPECT_FALSE(intFromText("9223372036854775808"));
    // Underscores are dropped before the digits are read, wherever they stand.
    EXPECT_EQ(intFromText("__1__"), 1);
    EXPECT_FALSE(doubleFromText(" 1.5"));   // no leading blank
    EXPECT_FALSE(doubleFromText("1.5 "));
    EXPECT_FALSE(doubleFromText("."));
    EXPECT_FALSE(doubleFromText("1e"));
    EXPECT_EQ(doubleFromText("2"), 2.0);
    EXPECT_EQ(doubleFromText(".5"), 0.5);
    EXPECT_FALSE(boolFromText("y"));
    EXPECT_EQ(boolFromText("TrUe"), true);
}

TEST(WorkflowValueJSONDepth, DeepNestingIsRefusedNotOverflowed) {
    // One hundred thousand open brackets must lead to an ordinary DecodingError instead of
    // exhausting the stack, while the balanced text with 100 levels below has to stay readable.
    std::string deep(100000, '[');
    EXPECT_THROW(WorkflowValue::parseJSON(deep), vantrel::DecodingError);
    std::string fine = std::string(100, '[') + std::string(100, ']');
    EXPECT_NO_THROW(WorkflowValue::parseJSON(fine));
}
