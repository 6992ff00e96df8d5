/*
 * Writes a YAML document through libyaml, one event for each call: the constructor opens the
 * stream and document, the methods between pass their events to State::emit, and finish() closes
 * both and hands over the text. Output gathers in a string inside State, which libyaml reaches
 * through a callback. Callers must balance each begin with its end and, inside a mapping, write
 * key and value in turn. Numbers, booleans and null go out plain so that they keep their type,
 * while texts are first tested for whether their plain form would be read as something else.
 */
#include "core/yaml/YamlEmitter.h"

#include <yaml.h>

#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "core/workflow/WorkflowValue.h"

namespace vantrel {

namespace {

// Changes only A to Z, whatever the process locale, and leaves the bytes of non-ASCII characters
// as they are.
std::string lowercasedASCII(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the whole text as a C-locale double, the way the reader decides doubles; the process
// locale may be something else because Qt sets it.
bool readsAsDouble(std::string_view text) {
    // Created on the first call and kept for the life of the process, since this runs for many of
    // the texts written.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    std::string withoutUnderscores;
    for (char c : text) {
        if (c != '_') withoutUnderscores.push_back(c);
    }
    if (withoutUnderscores.empty()) return false;
    // The number must reach the end of the text: "12abc" stops at the a and is no double. This
    // call also accepts words such as "inf" and "nan", which looksNumeric lets through.
    const char* begin = withoutUnderscores.c_str();
    char* end = nullptr;
    strtod_l(begin, &end, cLocale);
    return end != begin && *end == '\0';
}

// Digits, signs, points, colons, underscores and letters after a leading digit or point cover
// every integer form (bases 2, 8, 10, 16 and 60), every double form and .inf/.nan. Quoting a
// few more texts than needed (a version such as 0.1.0) costs nothing on reading.
bool looksNumeric(std::string_view text) {
    // For example, "12:30" passes every test and gets quoted, while "10 apples" fails at the
    // space. A lone sign leaves nothing to test and is no number.
    std::string_view rest = text;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) rest.remove_prefix(1);
    // The reader drops underscores before it looks at a number, so "_0b101" is the integer 5.
    if (rest.empty() || !(isDigit(rest.front()) || rest.front() == '.' || rest.front() == '_')) return false;
    for (char c : rest) {
        const bool allowed = isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             c == '_' || c == ':' || c == '.' || c == '+' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

// The text must not be empty, because front() and back() have no meaning then;
// plainScalarReadsAsText rules that out first.
bool hasBlankEdgeOrControl(std::string_view text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    if (isBlank(text.front()) || isBlank(text.back())) return true;
    // The bytes are read as unsigned because UTF-8 bytes from 0x80 up would be negative in a
    // signed char and count as control characters. A line break counts as one, so texts of several
    // lines are double-quoted.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

// libyaml calls this with each filled buffer, which it then reuses, so the bytes are copied.
// Returning 1 reports success.
int appendToString(void* data, unsigned char* buffer, size_t size) {
    static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
    return 1;
}

}  // namespace

YamlEmitterError::YamlEmitterError(const std::string& problem)
    : std::runtime_error("Could not write YAML: " + problem) {}

// libyaml holds the address of the output string, so this object must stay where it was created;
// the emitter owns it by pointer for that reason.
struct YamlEmitter::State {
    yaml_emitter_t emitter{};
    std::string output;
    bool finished = false;

    // libyaml takes over the event even when it refuses it, so callers do not delete it
    // afterwards.
    void emit(yaml_event_t& event, const char* what) {
        if (finished) throw YamlEmitterError("the document is already finished");
        // Not every failure sets a problem text, so the name of the event stands in when there is
        // none.
        if (!yaml_emitter_emit(&emitter, &event)) {
            throw YamlEmitterError(emitter.problem != nullptr ? std::string(emitter.problem)
                                                              : std::string(what));
        }
    }
};

YamlEmitter::YamlEmitter() : state_(std::make_unique<State>()) {
    if (!yaml_emitter_initialize(&state_->emitter)) {
        throw YamlEmitterError("cannot initialise the emitter");
    }
    // The output and the format must be set before the first event is emitted.
    yaml_emitter_set_output(&state_->emitter, appendToString, &state_->output);
    // Lets characters outside ASCII be written as they are instead of as escapes.
    yaml_emitter_set_unicode(&state_->emitter, 1);
    yaml_emitter_set_indent(&state_->emitter, 2);
    // A negative width means no limit, so long lines are not folded.
    yaml_emitter_set_width(&state_->emitter, -1);
    yaml_emitter_set_break(&state_->emitter, YAML_LN_BREAK);

    yaml_event_t event;
    yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING);
    state_->emit(event, "stream start");
    // The last argument makes the document start implicit, so no "---" line is written.
    yaml_document_start_event_initialize(&event, nullptr, nullptr, nullptr, 1);
    state_->emit(event, "document start");
}

YamlEmitter::~YamlEmitter() { yaml_emitter_delete(&state_->emitter); }

// There is no event for a key: inside the mapping, the first, third and fifth nodes are keys and
// those between are their values. An empty mapping comes out as {}.
void YamlEmitter::beginMapping() {
    yaml_event_t event;
    yaml_mapping_start_event_initialize(&event, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE);
    state_->emit(event, "mapping start");
}

void YamlEmitter::endMapping() {
    yaml_event_t event;
    yaml_mapping_end_event_initialize(&event);
    state_->emit(event, "mapping end");
}

void YamlEmitter::beginSequence() {
    yaml_event_t event;
    yaml_sequence_start_event_initialize(&event, nullptr, nullptr, 1, YAML_BLOCK_SEQUENCE_STYLE);
    state_->emit(event, "sequence start");
}

void YamlEmitter::endSequence() {
    yaml_event_t event;
    yaml_sequence_end_event_initialize(&event);
    state_->emit(event, "sequence end");
}

// The two flags after the length say whether the tag may be left out in plain and in quoted form.
// The second call allows it only when quoted, matching the style it asks for.
void YamlEmitter::emitScalar(std::string_view value, bool plain) {
    yaml_event_t event;
    const auto* bytes = reinterpret_cast<const yaml_char_t*>(value.data());
    const int length = static_cast<int>(value.size());
    // Plain-safe texts let libyaml pick plain or single quotes by YAML syntax alone; the rest
    // go double-quoted, which escapes anything.
    const int ok = plain ? yaml_scalar_event_initialize(&event, nullptr, nullptr, bytes, length, 1, 1,
                                                        YAML_ANY_SCALAR_STYLE)
                         : yaml_scalar_event_initialize(&event, nullptr, nullptr, bytes, length, 0, 1,
                                                        YAML_DOUBLE_QUOTED_SCALAR_STYLE);
    if (!ok) throw YamlEmitterError("a text is not well-formed UTF-8");
    state_->emit(event, "scalar");
}

void YamlEmitter::text(std::string_view value) { emitScalar(value, plainScalarReadsAsText(value)); }

// An int64 takes at most 20 characters with its sign, so the buffer is large enough and the error
// code needs no check.
void YamlEmitter::integer(std::int64_t value) {
    std::array<char, 32> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    (void)ec;
    emitScalar(std::string_view(buffer.data(), static_cast<size_t>(end - buffer.data())), true);
}

void YamlEmitter::boolean(bool value) { emitScalar(value ? "true" : "false", true); }

void YamlEmitter::null() { emitScalar("null", true); }

void YamlEmitter::number(double value) {
    // YAML spells these with a leading point; to_chars would write "nan" and "inf", which read
    // back as texts.
    if (std::isnan(value)) return emitScalar(".nan", true);
    if (std::isinf(value)) return emitScalar(value > 0 ? ".inf" : "-.inf", true);
    // Without a precision, to_chars writes the shortest digits that read back as the same double,
    // with a point in any locale.
    std::array<char, 64> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    (void)ec;
    std::string written(buffer.data(), static_cast<size_t>(end - buffer.data()));
    // "1" would read back as an integer.
    if (written.find_first_of(".e") == std::string::npos) written += ".0";
    // So 1.0 becomes "1" and then "1.0", while 0.5 and 1e+30 already show that they are doubles.
    emitScalar(written, true);
}

// Recurses into arrays and objects, so stack use grows with the nesting of the value.
void YamlEmitter::value(const WorkflowValue& value) {
    switch (value.kind()) {
    case WorkflowValue::Kind::String: return text(value.asString());
    case WorkflowValue::Kind::Int: return integer(value.asInt());
    case WorkflowValue::Kind::Double: return number(value.asDouble());
    case WorkflowValue::Kind::Bool: return boolean(value.asBool());
    case WorkflowValue::Kind::Null: return null();
    case WorkflowValue::Kind::Array:
        beginSequence();
        for (const auto& element : value.asArray()) this->value(element);
        return endSequence();
    case WorkflowValue::Kind::Object:
        beginMapping();
        for (const auto& [key, member] : value.asObject()) {
            // Keys pass the same test as other texts, so a key such as "on" or "12" is quoted and
            // stays a text.
            text(key);
            this->value(member);
        }
        return endMapping();
    }
}

// The order is fixed: document end, stream end, then the flush, since libyaml may still hold bytes
// in its own buffer.
std::string YamlEmitter::finish() {
    yaml_event_t event;
    yaml_document_end_event_initialize(&event, 1);
    state_->emit(event, "document end");
    yaml_stream_end_event_initialize(&event);
    state_->emit(event, "stream end");
    if (!yaml_emitter_flush(&state_->emitter)) throw YamlEmitterError("cannot flush the output");
    // From here on emit() refuses further events, so a second finish() throws instead of returning
    // an empty text.
    state_->finished = true;
    return std::move(state_->output);
}

// A false result only means that quotes are needed. The test for an empty text must come first, as
// the next helper reads the first and last character.
bool YamlEmitter::plainScalarReadsAsText(std::string_view text) {
    if (text.empty() || text == "~" || text == "<<") return false;
    if (hasBlankEdgeOrControl(text)) return false;
    if (text.find("{{") != std::string_view::npos) return false;
    static constexpr std::array<std::string_view, 7> reserved = {"null", "true",  "yes", "on",
                                                                 "false", "no", "off"};
    // The words are compared in lower case, so "NO" and "Off" are quoted as well.
    const std::string lowered = lowercasedASCII(text);
    for (std::string_view word : reserved) {
        if (lowered == word) return false;
    }
    // Both tests are needed: "12:30" is caught only by the first and "infinity" only by the
    // second.
    if (looksNumeric(text) || readsAsDouble(text)) return false;
    return true;
}

}  // namespace vantrel
