#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantrel {

class WorkflowValue;

// libyaml refused an event or could not write it (ill-formed UTF-8, unbalanced structure).
class YamlEmitterError : public std::runtime_error {
public:
    explicit YamlEmitterError(const std::string& problem);
    static const char* typeName() noexcept { return "YamlEmitterError"; }
};

// Writes one YAML document event by event over libyaml's emitter, in block style with
// two-space indentation and no line folding. Texts are quoted whenever their plain form would
// read back as something else (null, a boolean, a number, a merge key, a template, text with
// surrounding blanks or control characters), so whatever is written reads back equal.
//
//   YamlEmitter out;
//   out.beginMapping();
//   out.text("client_name"); out.text("Acme");
//   out.endMapping();
//   std::string yaml = out.finish();
class YamlEmitter {
public:
    YamlEmitter();
    ~YamlEmitter();
    YamlEmitter(const YamlEmitter&) = delete;
    YamlEmitter& operator=(const YamlEmitter&) = delete;

    void beginMapping();
    void endMapping();
    void beginSequence();
    void endSequence();

    void text(std::string_view value);
    void integer(std::int64_t value);
    void boolean(bool value);
    void number(double value);
    void null();
    // Any value; object members are written in key order.
    void value(const WorkflowValue& value);

    // Closes the document and returns its text. The emitter cannot be used afterwards.
    std::string finish();

    // True when `text` written without quotes reads back as exactly that text.
    static bool plainScalarReadsAsText(std::string_view text);

private:
    struct State;
    void emitScalar(std::string_view value, bool plain);
    std::unique_ptr<State> state_;
};

}  // namespace vantrel
