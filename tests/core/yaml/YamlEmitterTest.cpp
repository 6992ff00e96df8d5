/*
 * Verifies that emitted YAML is laid out as expected and reads back as the same values. The
 * emitter is driven as a stream: containers are opened and closed in pairs, keys and values
 * alternate inside a mapping, and finish() hands over the text. Results are checked in three ways:
 * against exact text, through libyaml's own parser to see the quoting of each scalar, and through
 * the project's reader for full round trips. The quoting rules must therefore stay in step with
 * what the reader takes for null, boolean or number.
 */
#include "core/yaml/YamlEmitter.h"

#include <gtest/gtest.h>
#include <yaml.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/workflow/WorkflowValue.h"
#include "core/yaml/YamlReader.h"

namespace vantrel {
namespace {

// Keeps the style beside the value, because a text such as "1" written plain would have the right
// characters and still read back as a number.
struct Scalar {
    std::string value;
    bool plain;
};

// Every scalar of a YAML text in document order, with whether it was written plain.
std::vector<Scalar> scalarsOf(const std::string& yaml) {
    yaml_parser_t parser;
    yaml_parser_initialize(&parser);
    // The parser keeps a pointer to these bytes and does not copy them, so the string has to live
    // until the parser is deleted.
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(yaml.data()), yaml.size());
    std::vector<Scalar> scalars;
    for (;;) {
        yaml_event_t event;
        // A failed parse delivers no event to free, so only the parser is released before
        // returning what was collected so far.
        if (!yaml_parser_parse(&parser, &event)) {
            yaml_parser_delete(&parser);
            ADD_FAILURE() << "unparseable YAML:\n" << yaml;
            return scalars;
        }
        // Saved now because deleting the event clears it, and the loop still needs the type to
        // recognize the end of the stream.
        const auto type = event.type;
        if (type == YAML_SCALAR_EVENT) {
            // Copies by length into an owned string before the event's buffer is freed.
            scalars.push_back({std::string(reinterpret_cast<char*>(event.data.scalar.value), event.data.scalar.length),
                               event.data.scalar.style == YAML_PLAIN_SCALAR_STYLE});
        }
        yaml_event_delete(&event);
        if (type == YAML_STREAM_END_EVENT) break;
    }
    yaml_parser_delete(&parser);
    return scalars;
}

TEST(YamlEmitter, TextsThatWouldReadAsSomethingElseAreQuoted) {
    const std::vector<std::string> quoted = {
        "", "~", "null", "Null", "NULL", "true", "False", "YES", "no", "On", "oFF",
        "1", "-42", "+1", "1_000", "0x1F", "0o17", "017", "0b101", "1:30", "09:30", "1.5", "1e3",
        ".inf", "-.Inf", ".nan", "inf", "nan", "9223372036854775808",
        " leading", "trailing ", "\ttab", "two\nlines", "{{YYYY}}_{{MM}}_Receipts", "Receipts {{MM}}", "<<"};
    for (const auto& text : quoted) {
        // Uses a fresh document per text, with a one-element sequence around it, so each result
        // holds exactly one scalar to judge.
        YamlEmitter out;
        out.beginSequence();
        out.text(text);
        out.endSequence();
        const auto scalars = scalarsOf(out.finish());
        ASSERT_EQ(scalars.size(), 1u) << text;
        EXPECT_EQ(scalars[0].value, text);
        EXPECT_FALSE(scalars[0].plain) << "written plain: " << text;
    }
}

TEST(YamlEmitter, OrdinaryTextsKeepTheirValueAndSyntaxIsLeftToLibyaml) {
    // Texts full of YAML syntax only have to keep their value here; whether they get quotes is not
    // checked. The letters y and n belong on this list because the reader takes them as texts, not
    // as booleans.
    const std::vector<std::string> texts = {
        "Acme GmbH", "~/Documents/Vantrel/Receipts", "ollama:qwen2.5:7b", "claude-sonnet",
        "y", "n", "2024-05", "has: colon", "- dash", "# hash", "key #comment", "&anchor", "*alias",
        "!tag", "%directive", "@at", "`tick", "'single'", "\"double\"", "Größe ✓", "a'b", "[x]", "{y}"};
    YamlEmitter out;
    out.beginMapping();
    // Writes every text once as a key and once as a value, since the two positions follow
    // different syntax rules. In the result, text i is therefore found at 2i and 2i+1.
    for (const auto& text : texts) {
        out.text(text);
        out.text(text);
    }
    out.endMapping();
    const auto scalars = scalarsOf(out.finish());
    ASSERT_EQ(scalars.size(), texts.size() * 2);
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(scalars[2 * i].value, texts[i]);
        EXPECT_EQ(scalars[2 * i + 1].value, texts[i]);
    }
    EXPECT_TRUE(YamlEmitter::plainScalarReadsAsText("Acme GmbH"));
    EXPECT_TRUE(YamlEmitter::plainScalarReadsAsText("y"));
}

TEST(YamlEmitter, WritesNestedBlockDocument) {
    YamlEmitter out;
    out.beginMapping();
    out.text("client_profile");
    out.beginMapping();
    out.text("budget");
    out.integer(-25);
    out.text("enabled");
    out.boolean(true);
    out.text("ratio");
    // A whole double keeps its ".0"; written as 2 it would read back as an integer, which is not
    // equal to the number 2.0.
    out.number(2.0);
    out.text("nothing");
    out.null();
    out.text("list");
    out.beginSequence();
    out.text("a");
    out.endSequence();
    out.endMapping();
    out.endMapping();
    EXPECT_EQ(out.finish(),
              "client_profile:\n"
              "  budget: -25\n"
              "  enabled: true\n"
              "  ratio: 2.0\n"
              "  nothing: null\n"
              "  list:\n"
              "  - a\n");
}

TEST(YamlEmitter, WritesWorkflowValuesWithSortedKeys) {
    YamlEmitter out;
    // The keys are given as b, a and come out as a, b. The string "1" gets quotes, while the
    // integer 1 in the array does not.
    out.value(WorkflowValue::object({{"b", WorkflowValue::string("1")},
                                     {"a", WorkflowValue::array({WorkflowValue::integer(1), WorkflowValue::number(0.5)})}}));
    EXPECT_EQ(out.finish(), "a:\n- 1\n- 0.5\nb: \"1\"\n");
}

TEST(YamlEmitter, EveryValueReadsBackEqualThroughTheReader) {
    WorkflowValueArray texts;
    // Here ".nan" is a text and can be compared; a real NaN is left out of the data because it
    // would make the round trip unequal to itself.
    for (const char* text : {"", "~", "null", "Null", "true", "YES", "off", "1", "+1", "1_000", "0o17", "0b101",
                             "08", "1:30", "09:30", "1.0", "1e3", ".inf", "-.inf", ".nan", "inf", "0.1.0", " a",
                             "a ", "{{MM}}", "<<", "x: y", "#", "- x", "Größe", "line\nbreak", "quote\"s",
                             // the reader drops underscores before it looks for a base prefix
                             "_0b101", "_0o17", "_1:30", "-_0b1", "_"}) {
        texts.push_back(WorkflowValue::string(text));
    }
    std::string longText;
    // Sixty words give 10*6 + 50*7 = 410 characters, far past a usual line width, so any line
    // folding by the emitter must be undone exactly on reading. The second variant adds quotes and
    // a line break.
    for (int i = 0; i < 60; ++i) longText += "word" + std::to_string(i) + " ";
    texts.push_back(WorkflowValue::string(longText + "end"));
    texts.push_back(WorkflowValue::string("\"" + longText + "\"\n" + longText));
    // Keys need the same care as values, hence the keys "yes", "null" and the empty text. Empty
    // containers must keep their kind, and infinity is included because YAML, unlike JSON, has a
    // spelling for it.
    const WorkflowValue original = WorkflowValue::object({
        {"texts", WorkflowValue::array(texts)},
        {"numbers", WorkflowValue::array({WorkflowValue::integer(-42), WorkflowValue::integer(INT64_MIN),
                                          WorkflowValue::number(1.0), WorkflowValue::number(-0.25),
                                          WorkflowValue::number(1e300), WorkflowValue::number(INFINITY)})},
        {"flags", WorkflowValue::array({WorkflowValue::boolean(true), WorkflowValue::boolean(false), WorkflowValue()})},
        {"yes", WorkflowValue::object({{"", WorkflowValue::string("empty key")}, {"null", WorkflowValue()}})},
        {"empty", WorkflowValue::array()},
        {"nothing", WorkflowValue::object()},
    });
    YamlEmitter out;
    out.value(original);
    const std::string yaml = out.finish();
    EXPECT_EQ(WorkflowValue::fromYaml(*readYamlDocument(yaml)), original) << yaml;
}

TEST(YamlEmitter, RefusesIllFormedUTF8AndUnbalancedDocuments) {
    {
        YamlEmitter out;
        out.beginSequence();
        // The byte C3 opens a two-byte sequence, but 28 is an ordinary parenthesis and no
        // continuation byte.
        EXPECT_THROW(out.text("\xC3\x28"), YamlEmitterError);
    }
    {
        YamlEmitter out;
        out.beginMapping();
        // The mapping is still open, so finish() must refuse instead of returning a half-written
        // document.
        EXPECT_THROW(out.finish(), YamlEmitterError);
    }
}

}  // namespace
}  // namespace vantrel
