#pragma once

#include "core/base/FileSystem.h"
#include "core/base/SharedText.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vantrel {

// How long one step of a run took.
struct AuditStepTiming {
    std::string stepID;
    std::string title;
    double durationSeconds = 0;

    friend bool operator==(const AuditStepTiming& lhs, const AuditStepTiming& rhs);
};

// One step's data as JSON texts; the texts are opaque here. The output text is shared with the
// run's other records of the same output (it is often the largest text of a run).
struct AuditStepRecord {
    std::string stepID;
    std::string title;
    std::optional<std::string> inputJSON;
    SharedText outputJSON;
    std::optional<std::string> errorJSON;

    friend bool operator==(const AuditStepRecord& lhs, const AuditStepRecord& rhs);
};

// One recorded run. Its identity is `id`; timestamp, trigger and status are the application's
// own texts and are kept unchanged.
struct AuditRun {
    explicit AuditRun(UUID id) : id(id) {}
    AuditRun(UUID id, std::string flowID, std::string flowName, std::string timestamp, std::string trigger,
             std::string status, std::string outputSummary, std::int64_t minutesSaved, double llmCostUSD,
             double durationSeconds, std::vector<AuditStepTiming> stepTimings,
             std::vector<AuditStepRecord> stepRecords, std::optional<std::string> outputFolder);

    UUID id;
    std::string flowID;
    std::string flowName;
    std::string timestamp;
    std::string trigger;
    std::string status;
    std::string outputSummary;
    std::int64_t minutesSaved = 0;
    double llmCostUSD = 0;
    double durationSeconds = 0;
    std::vector<AuditStepTiming> stepTimings;
    std::vector<AuditStepRecord> stepRecords;
    std::optional<std::string> outputFolder;

    friend bool operator==(const AuditRun& lhs, const AuditRun& rhs);
};

// The whole log, in the order of recording.
struct AuditLogDocument {
    std::vector<AuditRun> runs;

    friend bool operator==(const AuditLogDocument& lhs, const AuditLogDocument& rhs) = default;
};

// The legacy JSON form ("audit-log.json"). Decoding is lenient where the old writer was: a run
// without "id" (or with null) gets a fresh random id, missing or null step lists are empty, and
// the optional texts may be missing or null. Anything else missing or mistyped fails the whole
// document with a DecodingError naming where ("runs[3].minutesSaved").
AuditStepTiming auditStepTimingFromJSON(const nlohmann::json& json, const std::string& codingPath = "");
AuditStepRecord auditStepRecordFromJSON(const nlohmann::json& json, const std::string& codingPath = "");
AuditRun auditRunFromJSON(const nlohmann::json& json, const std::string& codingPath = "");
AuditLogDocument auditLogDocumentFromJSON(const nlohmann::json& json);
// Parses and decodes the bytes of a legacy file; malformed JSON is a DecodingError too.
AuditLogDocument decodeLegacyAuditLog(std::string_view bytes);

// The same form back; absent optional texts are left out, both step lists are always written.
// Throws std::invalid_argument for a non-finite number, which JSON cannot hold.
nlohmann::json toJSON(const AuditStepTiming& timing);
nlohmann::json toJSON(const AuditStepRecord& record);
nlohmann::json toJSON(const AuditRun& run);
nlohmann::json toJSON(const AuditLogDocument& document);

}  // namespace vantrel
