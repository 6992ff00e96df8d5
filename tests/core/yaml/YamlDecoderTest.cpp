/*
 * Exercises typed access to YAML fields, where the caller's requested type decides how a scalar is
 * read. A decoder is obtained by parsing a text and stepping into nested mappings or arrays, and
 * each step extends the coding path that a later failure reports. The tests cover successful
 * reads, the kind and path of failures, and the conversion of whole sequences and mappings through
 * a callback. Required and optional reads differ mainly in how they treat missing keys and nulls.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/DecodingError.h"
#include "core/yaml/YamlDecoder.h"

using vantrel::DecodingError;
using vantrel::YamlDecoder;

namespace {

// Holds the two parts of a DecodingError that callers can rely on, copied out so that they outlive
// the exception.
struct Failure {
    DecodingError::Kind kind;
    std::string path;
};

// Runs the body and turns the DecodingError it throws into a plain value for comparison. If
// nothing is thrown, the test is marked as failed and a default Failure is returned so the
// remaining cases still run; other exception types pass through.
template <typename Body>
Failure failureOf(Body body) {
    try {
        body();
    } catch (const DecodingError& error) {
        return {error.kind(), error.codingPath()};
    }
    ADD_FAILURE() << "no DecodingError";
    return {};
}

// The fields are chosen to be ambiguous: an id that looks like a number, a version whose trailing
// zero would be lost as a double, keys without values, a quoted flag, and on_error as a valid
// word, a list and a wrongly capitalized word.
const char* kDocument = R"(flow:
  id: 2024
  name:
  version: 1.10
  retries: 0x10
  timeout: 2.5
  enabled: yes
  quoted_flag: 'yes'
  empty_list:
  steps:
    - id: a
      on_error: halt
    - id: b
      on_error: [halt]
    - id: c
      on_error: Halt
)";

}  // namespace

TEST(YamlDecoder, ReadsEachFieldByItsKind) {
    auto flow = YamlDecoder::parse(kDocument).nested("flow");
    EXPECT_EQ(flow.requiredString("id"), "2024");
    EXPECT_EQ(flow.requiredString("name"), "");      // present but empty: the empty text
    // A string read returns the text as written, so 1.10 does not shrink to 1.1.
    EXPECT_EQ(flow.requiredString("version"), "1.10");
    EXPECT_EQ(flow.requiredInt("retries"), 16);
    EXPECT_EQ(flow.requiredDouble("timeout"), 2.5);
    EXPECT_EQ(flow.optionalBool("enabled"), true);
    EXPECT_EQ(flow.optionalString("name"), std::nullopt);  // optional and null: absent
    EXPECT_EQ(flow.optionalInt("missing"), std::nullopt);
    EXPECT_EQ(flow.optionalArray("empty_list"), std::nullopt);
    EXPECT_EQ(flow.array("steps").size(), 3u);
    // Indexes in the path count from zero, so [1] is the step with id b.
    EXPECT_EQ(flow.array("steps")[1].codingPath(), "flow.steps[1]");
}

TEST(YamlDecoder, FailuresCarryKindAndCodingPath) {
    auto flow = YamlDecoder::parse(kDocument).nested("flow");
    auto steps = flow.array("steps");
    using Kind = DecodingError::Kind;
    struct Case {
        const char* label;
        Failure failure;
        Kind kind;
        const char* path;
    };
    // Each failure is produced while this table is being built, so flow and steps must already
    // exist at this point. The comparison loop afterwards only looks at the recorded results.
    const std::vector<Case> cases = {
        {"missing key", failureOf([&] { flow.requiredString("description"); }), Kind::KeyNotFound, "flow.description"},
        {"sequence as text", failureOf([&] { steps[1].requiredString("on_error"); }), Kind::TypeMismatch,
         "flow.steps[1].on_error"},
        {"fraction as integer", failureOf([&] { flow.requiredInt("timeout"); }), Kind::TypeMismatch, "flow.timeout"},
        {"quoted flag", failureOf([&] { flow.requiredBool("quoted_flag"); }), Kind::TypeMismatch, "flow.quoted_flag"},
        {"null list", failureOf([&] { flow.array("empty_list"); }), Kind::TypeMismatch, "flow.empty_list"},
        {"scalar as mapping", failureOf([&] { flow.nested("id"); }), Kind::TypeMismatch, "flow.id"},
        {"record rejects a text", failureOf([&] {
             // Shows how a record type reports its own rule: the text reads fine as "Halt",
             // matches neither accepted word, and fail() on that field's decoder supplies the path
             // to on_error.
             auto text = steps[2].requiredString("on_error");
             if (text != "warn" && text != "halt")
                 steps[2].required("on_error").fail(Kind::DataCorrupted, "Unknown on_error " + text);
         }),
         Kind::DataCorrupted, "flow.steps[2].on_error"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.failure.kind, c.kind) << c.label;
        EXPECT_EQ(c.failure.path, c.path) << c.label;
    }
}

TEST(YamlDecoder, DecodesSequencesAndMappingsOfRecords) {
    auto root = YamlDecoder::parse("roles:\n  fast: {label: Fast}\n  slow: {}\nids: [x, 'y', 3]\n");
    auto roles = root.mapOf("roles", [](const YamlDecoder& role) { return role.optionalString("label"); });
    ASSERT_EQ(roles.size(), 2u);
    EXPECT_EQ(roles.at("fast"), "Fast");
    // The role exists as an empty mapping, so it keeps its entry and only the label is absent.
    EXPECT_EQ(roles.at("slow"), std::nullopt);
    // The plain 3 is read as the text "3" because the caller asked for strings.
    EXPECT_EQ(root.requiredStringArray("ids"), (std::vector<std::string>{"x", "y", "3"}));
    auto lengths = root.arrayOf("ids", [](const YamlDecoder& id) { return id.string().size(); });
    EXPECT_EQ(lengths, (std::vector<std::size_t>{1, 1, 1}));
    EXPECT_EQ(root.optionalMapOf("missing", [](const YamlDecoder& d) { return d.string(); }), std::nullopt);
}

TEST(YamlDecoder, RootThatIsNoMappingIsATypeMismatch) {
    for (const char* text : {"", "just text\n", "[1, 2]\n"}) {
        // An empty document is a scalar, not an empty mapping, so asking it for a key is a type
        // mismatch at the root with an empty path, not a missing key.
        auto failure = failureOf([&] { YamlDecoder::parse(text).nested("flow"); });
        EXPECT_EQ(failure.kind, DecodingError::Kind::TypeMismatch) << text;
        EXPECT_EQ(failure.path, "") << text;
    }
}
