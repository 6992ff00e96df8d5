/*
 * Moves a ScriptSpec to and from JSON and supplies the non-template half of decoding a script's
 * output. Reading checks one key at a time in the order runtime, relativePath, timeoutSeconds, and
 * the first problem ends it with a DecodingError naming that key. Output decoding parses the text
 * here, and the header's template turns a parse or conversion failure into invalidJSONOutput.
 */
#include "core/scripts/ScriptRunner.h"

#include "core/base/DecodingError.h"
#include "core/base/Text.h"

namespace vantrel {

namespace {

// Returns a reference into `json`, so the result must not outlive it. An explicit null counts as a
// missing key.
const nlohmann::json& requiredMember(const nlohmann::json& json, const char* key) {
    if (!json.is_object()) throw DecodingError(DecodingError::Kind::TypeMismatch, "", "expected a ScriptSpec object");
    auto found = json.find(key);
    if (found == json.end() || found->is_null())
        throw DecodingError(DecodingError::Kind::KeyNotFound, key, "required key is missing");
    return *found;
}

}  // namespace

nlohmann::json toJSON(const ScriptSpec& spec) {
    return nlohmann::json{{"runtime", std::string(toText(spec.runtime))},
                          {"relativePath", spec.relativePath},
                          {"timeoutSeconds", spec.timeoutSeconds}};
}

ScriptSpec scriptSpecFromJSON(const nlohmann::json& json) {
    ScriptSpec spec;
    const auto& runtime = requiredMember(json, "runtime");
    if (!runtime.is_string()) throw DecodingError(DecodingError::Kind::TypeMismatch, "runtime", "expected a string");
    auto parsed = scriptRuntimeFromText(runtime.get_ref<const std::string&>());
    if (!parsed)
        throw DecodingError(DecodingError::Kind::DataCorrupted, "runtime",
                            "unknown runtime " + runtime.get<std::string>());
    spec.runtime = *parsed;
    const auto& path = requiredMember(json, "relativePath");
    if (!path.is_string()) throw DecodingError(DecodingError::Kind::TypeMismatch, "relativePath", "expected a string");
    spec.relativePath = path.get<std::string>();
    const auto& timeout = requiredMember(json, "timeoutSeconds");
    // Integers pass as well as fractions: a timeout of 30 is read as 30.0, while "30" in quotes is
    // refused.
    if (!timeout.is_number())
        throw DecodingError(DecodingError::Kind::TypeMismatch, "timeoutSeconds", "expected a number");
    spec.timeoutSeconds = timeout.get<double>();
    return spec;
}

// nlohmann::json finds this pair by argument-dependent lookup, so both must stay in the namespace
// of ScriptSpec.
void to_json(nlohmann::json& json, const ScriptSpec& spec) { json = toJSON(spec); }
void from_json(const nlohmann::json& json, ScriptSpec& spec) { spec = scriptSpecFromJSON(json); }

namespace detail {

void throwInvalidJSONOutput(const std::string& standardOutput) {
    throw ScriptRunnerError::invalidJSONOutput(Text::isValidUTF8(standardOutput) ? standardOutput
                                                                                  : "<non-utf8 stdout>");
}

nlohmann::json parseScriptOutput(const std::string& standardOutput) { return JSONText::parse(standardOutput); }

}  // namespace detail

}  // namespace vantrel
