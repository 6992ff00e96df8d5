/*
 * Writes a value as compact JSON straight into one string, without building a json tree of the
 * whole first. Each compactJSON call makes its own writer, which walks arrays and objects
 * recursively and leaves the escaping of texts and the formatting of doubles to nlohmann. The
 * escaped form of a long text is remembered for the length of that call, so a buffer shared by
 * many values is escaped once.
 */
#include "core/workflow/WorkflowValueJSONWriter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace vantrel {
namespace {

class CompactJSONWriter {
public:
    // Strict makes nlohmann throw on ill-formed UTF-8; replace puts U+FFFD in its place.
    CompactJSONWriter(std::string& out, InvalidUTF8 invalid)
        : out_(out),
          handler_(invalid == InvalidUTF8::refuse ? nlohmann::json::error_handler_t::strict
                                                  : nlohmann::json::error_handler_t::replace) {}

    void write(const WorkflowValue& value) {
        switch (value.kind()) {
        case WorkflowValue::Kind::String: writeText(value.asString()); return;
        case WorkflowValue::Kind::Int: out_ += std::to_string(value.asInt()); return;
        case WorkflowValue::Kind::Double:
            if (!std::isfinite(value.asDouble()))
                throw std::invalid_argument("A non-finite number cannot be written as JSON");
            // nlohmann keeps the fraction, so 2.0 is written as 2.0 and reads back as a Double,
            // not as an Int.
            out_ += nlohmann::json(value.asDouble()).dump();
            return;
        case WorkflowValue::Kind::Bool: out_ += value.asBool() ? "true" : "false"; return;
        case WorkflowValue::Kind::Array: {
            out_ += '[';
            bool first = true;
            for (const WorkflowValue& element : value.asArray()) {
                if (!first) out_ += ',';
                first = false;
                write(element);
            }
            out_ += ']';
            return;
        }
        case WorkflowValue::Kind::Object: write(value.asObject()); return;
        case WorkflowValue::Kind::Null: out_ += "null"; return;
        }
    }

    // Members in byte order of their keys, as nlohmann writes an object.
    void write(const WorkflowValueObject& object) {
        // The map orders keys by their NFC form, which can differ from byte order: e followed by
        // U+0301 comes after f in the map, yet its first byte is smaller, so it is written before
        // f. Sorting pointers copies no key or value.
        std::vector<const WorkflowValueObject::value_type*> members;
        members.reserve(object.size());
        for (const auto& member : object) members.push_back(&member);
        std::sort(members.begin(), members.end(),
                  [](const auto* lhs, const auto* rhs) { return lhs->first < rhs->first; });
        out_ += '{';
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i > 0) out_ += ',';
            writeText(members[i]->first);
            out_ += ':';
            write(members[i]->second);
        }
        out_ += '}';
    }

private:
    std::string escaped(const std::string& text) const { return nlohmann::json(text).dump(-1, ' ', false, handler_); }

    void writeText(const std::string& text) {
        if (text.size() < WorkflowValue::kSharedTextMinimum) {
            out_ += escaped(text);
            return;
        }
        // Long texts are held shared, so one buffer's address stands for its text here.
        auto found = escapedLongTexts_.find(&text);
        // The address holds as a key because the value is only read during the call. Long object
        // keys pass here too, under the address of the key in its map.
        if (found == escapedLongTexts_.end()) found = escapedLongTexts_.emplace(&text, escaped(text)).first;
        out_ += found->second;
    }

    std::string& out_;
    nlohmann::json::error_handler_t handler_;
    std::unordered_map<const std::string*, std::string> escapedLongTexts_;
};

}  // namespace

// A throw discards the local string, so the caller never receives partial JSON.
std::string compactJSON(const WorkflowValue& value, InvalidUTF8 invalid) {
    std::string out;
    CompactJSONWriter(out, invalid).write(value);
    return out;
}

std::string compactJSON(const WorkflowValueObject& object, InvalidUTF8 invalid) {
    std::string out;
    CompactJSONWriter(out, invalid).write(object);
    return out;
}

}  // namespace vantrel
