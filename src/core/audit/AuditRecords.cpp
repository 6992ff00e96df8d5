/*
 * Compares audit records and converts them from and to JSON. Decoding runs from the bytes through
 * a parsed tree to the document, its runs and their steps, and hands a path down from level to
 * level, so that a DecodingError names the spot, such as "runs[2].stepTimings[0].title". The first
 * problem found ends the decoding, and no partial document is returned. Encoding walks the same
 * levels with the same keys and throws std::invalid_argument for a number that JSON cannot hold.
 * The functions keep no state between calls.
 */
#include "core/audit/AuditRecords.h"

#include "core/base/DecodingError.h"
#include "core/base/Text.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace vantrel {

using nlohmann::json;

namespace {

bool textEqual(const std::string& lhs, const std::string& rhs) { return Text::canonicallyEqual(lhs, rhs); }

// An absent text and an empty one differ: nullopt against "" is unequal, nullopt against nullopt
// is equal.
bool textEqual(const std::optional<std::string>& lhs, const std::optional<std::string>& rhs) {
    if (lhs.has_value() != rhs.has_value()) return false;
    return !lhs || Text::canonicallyEqual(*lhs, *rhs);
}

// Shared storage is tested before the contents, which spares the text comparison when both sides
// refer to the same text. The presence check has to come first, as both sides are dereferenced
// after it.
bool textEqual(const SharedText& lhs, const SharedText& rhs) {
    if (lhs.has_value() != rhs.has_value()) return false;
    return !lhs || lhs.sharesStorageWith(rhs) || Text::canonicallyEqual(*lhs, *rhs);
}

// At the document root the base is empty, so the key stands alone: "" and "runs" give "runs",
// while "runs[2]" and "id" give "runs[2].id".
std::string keyPath(const std::string& base, std::string_view key) {
    return base.empty() ? std::string(key) : base + "." + std::string(key);
}

std::string indexPath(const std::string& base, std::size_t index) {
    return base + "[" + std::to_string(index) + "]";
}

const char* kindName(const json& value) {
    switch (value.type()) {
        case json::value_t::null: return "null";
        case json::value_t::object: return "an object";
        case json::value_t::array: return "an array";
        case json::value_t::string: return "a string";
        case json::value_t::boolean: return "a boolean";
        // Signed, unsigned and floating-point values are separate types in the JSON library but
        // read the same in a message.
        default: return "a number";
    }
}

// Being [[noreturn]] lets requiredInteger end in a call to this without a return statement after
// it.
[[noreturn]] void throwMismatch(const std::string& path, const char* expected, const json& found) {
    throw DecodingError(DecodingError::Kind::TypeMismatch, path,
                        std::string("Expected ") + expected + " but found " + kindName(found));
}

void requireObject(const json& value, const std::string& path) {
    if (!value.is_object()) throwMismatch(path, "an object", value);
}

// The member, or nullptr when the key is missing or null (for optional keys).
const json* optionalMember(const json& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    // The pointer leads into `object` and is valid only while that tree lives unchanged.
    return &*found;
}

// A null counts as present here, unlike in optionalMember, so the caller's type check reports it
// as a mismatch that found null rather than as a missing key. The reference leads into `object`.
const json& requiredMember(const json& object, std::string_view key, const std::string& path) {
    auto found = object.find(key);
    if (found == object.end()) {
        throw DecodingError(DecodingError::Kind::KeyNotFound, keyPath(path, key),
                            "No value for key \"" + std::string(key) + "\"");
    }
    return *found;
}

std::string requiredText(const json& object, std::string_view key, const std::string& path) {
    const json& value = requiredMember(object, key, path);
    if (!value.is_string()) throwMismatch(keyPath(path, key), "a string", value);
    return value.get<std::string>();
}

// Missing and null both give nullopt, but a value of another type throws instead of passing as
// absent.
std::optional<std::string> optionalText(const json& object, std::string_view key, const std::string& path) {
    const json* value = optionalMember(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) throwMismatch(keyPath(path, key), "a string", *value);
    return value->get<std::string>();
}

// Integers are accepted too, so 3 reads as 3.0.
double requiredNumber(const json& object, std::string_view key, const std::string& path) {
    const json& value = requiredMember(object, key, path);
    if (!value.is_number()) throwMismatch(keyPath(path, key), "a number", value);
    return value.get<double>();
}

std::int64_t requiredInteger(const json& object, std::string_view key, const std::string& path) {
    const json& value = requiredMember(object, key, path);
    std::string at = keyPath(path, key);
    // This test must precede is_number_integer(), which is also true for unsigned values:
    // 9223372036854775808 would then be converted to a negative number instead of being refused.
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw DecodingError(DecodingError::Kind::DataCorrupted, at, "Number does not fit a 64-bit integer");
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        // A float that is exactly an integer (12.0) is that integer; 12.5 is not.
        double number = value.get<double>();
        // The range is half open because -2^63 is exact as a double, while the largest 64-bit
        // integer is not and would round up to 2^63. Casting a value outside the range is
        // undefined behaviour, so 1e19 fails here and gets the same error as 12.5.
        if (std::trunc(number) == number && number >= -9223372036854775808.0 && number < 9223372036854775808.0) {
            return static_cast<std::int64_t>(number);
        }
        throw DecodingError(DecodingError::Kind::DataCorrupted, at, "Number is not an integer");
    }
    throwMismatch(at, "an integer", value);
}

// A missing or null list decodes as empty, but a value that is no array throws. `decode` receives
// the element and its path, such as "runs[0].stepRecords[1]", and whatever it throws abandons the
// whole list.
template <typename Element, typename Decode>
std::vector<Element> optionalList(const json& object, std::string_view key, const std::string& path, Decode decode) {
    std::vector<Element> out;
    const json* value = optionalMember(object, key);
    if (!value) return out;
    std::string at = keyPath(path, key);
    if (!value->is_array()) throwMismatch(at, "an array", *value);
    out.reserve(value->size());
    for (std::size_t i = 0; i < value->size(); ++i) out.push_back(decode((*value)[i], indexPath(at, i)));
    return out;
}

// JSON has no NaN or infinity, and the library would write them as null, which requiredNumber
// refuses on reading. Throwing here keeps such a log from being written.
json finite(double number, const char* what) {
    if (!std::isfinite(number)) {
        throw std::invalid_argument(std::string("Cannot encode a non-finite ") + what + " as JSON");
    }
    return number;
}

}  // namespace

// In each initializer the name inside the parentheses is the parameter, not the member. Texts and
// lists are taken by value and moved, so temporaries are not copied.
AuditRun::AuditRun(UUID id, std::string flowID, std::string flowName, std::string timestamp, std::string trigger,
                   std::string status, std::string outputSummary, std::int64_t minutesSaved, double llmCostUSD,
                   double durationSeconds, std::vector<AuditStepTiming> stepTimings,
                   std::vector<AuditStepRecord> stepRecords, std::optional<std::string> outputFolder)
    : id(id),
      flowID(std::move(flowID)),
      flowName(std::move(flowName)),
      timestamp(std::move(timestamp)),
      trigger(std::move(trigger)),
      status(std::move(status)),
      outputSummary(std::move(outputSummary)),
      minutesSaved(minutesSaved),
      llmCostUSD(llmCostUSD),
      durationSeconds(durationSeconds),
      stepTimings(std::move(stepTimings)),
      stepRecords(std::move(stepRecords)),
      outputFolder(std::move(outputFolder)) {}

// Durations are compared exactly, without tolerance, so a NaN duration makes a timing unequal even
// to itself.
bool operator==(const AuditStepTiming& lhs, const AuditStepTiming& rhs) {
    return textEqual(lhs.stepID, rhs.stepID) && textEqual(lhs.title, rhs.title) &&
           lhs.durationSeconds == rhs.durationSeconds;
}

bool operator==(const AuditStepRecord& lhs, const AuditStepRecord& rhs) {
    return textEqual(lhs.stepID, rhs.stepID) && textEqual(lhs.title, rhs.title) &&
           textEqual(lhs.inputJSON, rhs.inputJSON) && textEqual(lhs.outputJSON, rhs.outputJSON) &&
           textEqual(lhs.errorJSON, rhs.errorJSON);
}

// The step lists compare element by element through the two operators above, so their order
// counts. A field added to the run has to be added here as well, or runs that differ in it will
// count as equal.
bool operator==(const AuditRun& lhs, const AuditRun& rhs) {
    return lhs.id == rhs.id && textEqual(lhs.flowID, rhs.flowID) && textEqual(lhs.flowName, rhs.flowName) &&
           textEqual(lhs.timestamp, rhs.timestamp) && textEqual(lhs.trigger, rhs.trigger) &&
           textEqual(lhs.status, rhs.status) && textEqual(lhs.outputSummary, rhs.outputSummary) &&
           lhs.minutesSaved == rhs.minutesSaved && lhs.llmCostUSD == rhs.llmCostUSD &&
           lhs.durationSeconds == rhs.durationSeconds && lhs.stepTimings == rhs.stepTimings &&
           lhs.stepRecords == rhs.stepRecords && textEqual(lhs.outputFolder, rhs.outputFolder);
}

AuditStepTiming auditStepTimingFromJSON(const json& value, const std::string& path) {
    requireObject(value, path);
    AuditStepTiming timing;
    timing.stepID = requiredText(value, "stepID", path);
    timing.title = requiredText(value, "title", path);
    timing.durationSeconds = requiredNumber(value, "durationSeconds", path);
    return timing;
}

AuditStepRecord auditStepRecordFromJSON(const json& value, const std::string& path) {
    requireObject(value, path);
    AuditStepRecord record;
    record.stepID = requiredText(value, "stepID", path);
    record.title = requiredText(value, "title", path);
    // The three payloads are kept as text and not parsed, so malformed JSON inside them goes
    // unnoticed here.
    record.inputJSON = optionalText(value, "inputJSON", path);
    record.outputJSON = optionalText(value, "outputJSON", path);
    record.errorJSON = optionalText(value, "errorJSON", path);
    return record;
}

AuditRun auditRunFromJSON(const json& value, const std::string& path) {
    requireObject(value, path);
    std::optional<UUID> id;
    // A missing or null id is allowed and leaves `id` empty, whereas a text that does not parse as
    // a UUID throws.
    if (std::optional<std::string> idText = optionalText(value, "id", path)) {
        id = UUID::parse(*idText);
        if (!id) {
            throw DecodingError(DecodingError::Kind::DataCorrupted, keyPath(path, "id"),
                                "Invalid UUID string: " + *idText);
        }
    }
    // A run without an id gets a random one, so decoding the same bytes twice gives such a run two
    // different ids.
    AuditRun run(id ? *id : UUID::random());
    run.flowID = requiredText(value, "flowID", path);
    run.flowName = requiredText(value, "flowName", path);
    run.timestamp = requiredText(value, "timestamp", path);
    run.trigger = requiredText(value, "trigger", path);
    run.status = requiredText(value, "status", path);
    run.outputSummary = requiredText(value, "outputSummary", path);
    run.minutesSaved = requiredInteger(value, "minutesSaved", path);
    run.llmCostUSD = requiredNumber(value, "llmCostUSD", path);
    run.durationSeconds = requiredNumber(value, "durationSeconds", path);
    // Both step lists may be missing, which leaves them empty; the fields above are required.
    run.stepTimings = optionalList<AuditStepTiming>(value, "stepTimings", path, auditStepTimingFromJSON);
    run.stepRecords = optionalList<AuditStepRecord>(value, "stepRecords", path, auditStepRecordFromJSON);
    run.outputFolder = optionalText(value, "outputFolder", path);
    return run;
}

AuditLogDocument auditLogDocumentFromJSON(const json& value) {
    requireObject(value, "");
    // The key must be there and hold an array, though an empty array is a valid log without runs.
    const json& runs = requiredMember(value, "runs", "");
    if (!runs.is_array()) throwMismatch("runs", "an array", runs);
    AuditLogDocument document;
    document.runs.reserve(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) document.runs.push_back(auditRunFromJSON(runs[i], indexPath("runs", i)));
    return document;
}

AuditLogDocument decodeLegacyAuditLog(std::string_view bytes) {
    json parsed;
    // Only the parse is wrapped: its library exception becomes a DecodingError with an empty path,
    // as there is no tree yet to point into. Errors from the conversion below already carry their
    // path and pass through unchanged. Empty input fails in the parse.
    try {
        parsed = json::parse(bytes);
    } catch (const json::exception& error) {
        throw DecodingError(DecodingError::Kind::DataCorrupted, "", std::string("Malformed JSON: ") + error.what());
    }
    return auditLogDocumentFromJSON(parsed);
}

json toJSON(const AuditStepTiming& timing) {
    return json{{"stepID", timing.stepID},
                {"title", timing.title},
                {"durationSeconds", finite(timing.durationSeconds, "step duration")}};
}

json toJSON(const AuditStepRecord& record) {
    json out{{"stepID", record.stepID}, {"title", record.title}};
    // Absent payloads are left out rather than written as null, while an empty text is written as
    // "" and so stays distinct from an absent one when read back.
    if (record.inputJSON) out["inputJSON"] = *record.inputJSON;
    if (record.outputJSON) out["outputJSON"] = *record.outputJSON;
    if (record.errorJSON) out["errorJSON"] = *record.errorJSON;
    return out;
}

json toJSON(const AuditRun& run) {
    // Starting from json::array() makes a run without steps write [], since a default-constructed
    // value would stay null.
    json timings = json::array();
    for (const AuditStepTiming& timing : run.stepTimings) timings.push_back(toJSON(timing));
    json records = json::array();
    for (const AuditStepRecord& record : run.stepRecords) records.push_back(toJSON(record));
    // The keys must match those auditRunFromJSON reads. The id is always written, so a run keeps
    // its identity through a round trip.
    json out{{"id", run.id.text()},
             {"flowID", run.flowID},
             {"flowName", run.flowName},
             {"timestamp", run.timestamp},
             {"trigger", run.trigger},
             {"status", run.status},
             {"outputSummary", run.outputSummary},
             {"minutesSaved", run.minutesSaved},
             {"llmCostUSD", finite(run.llmCostUSD, "LLM cost")},
             {"durationSeconds", finite(run.durationSeconds, "run duration")},
             {"stepTimings", std::move(timings)},
             {"stepRecords", std::move(records)}};
    if (run.outputFolder) out["outputFolder"] = *run.outputFolder;
    return out;
}

json toJSON(const AuditLogDocument& document) {
    // An empty document has to give {"runs": []}, because auditLogDocumentFromJSON refuses a null
    // in that place.
    json runs = json::array();
    for (const AuditRun& run : document.runs) runs.push_back(toJSON(run));
    return json{{"runs", std::move(runs)}};
}

}  // namespace vantrel
