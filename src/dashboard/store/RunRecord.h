#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/audit/AuditRecords.h"
#include "core/base/FileSystem.h"

namespace vantrel {

// One past run of a workflow as its history shows it. Cost and duration are already formatted.
struct RunRecord {
    UUID id{UUID::Bytes{}};
    std::string timestamp;
    std::string status;
    std::string trigger;
    std::string outputSummary;
    std::int64_t minutesSaved = 0;
    std::string llmCost;   // "$%.2f"
    std::string duration;  // "%.1fs"
    std::optional<std::string> outputFolder;
    std::vector<AuditStepTiming> stepTimings;
    std::vector<AuditStepRecord> stepRecords;

    friend bool operator==(const RunRecord&, const RunRecord&) = default;
};

// One row of the audit log page. The name is the one recorded with the run, so a later rename of
// the workflow does not rewrite its history.
struct AuditEntry {
    UUID id{UUID::Bytes{}};
    std::string symbol;
    std::string flowName;
    std::string timestamp;
    std::string trigger;
    std::string status;
    std::string output;
    std::int64_t minutesSaved = 0;
    std::string llmCost;   // "$%.2f"; the store's grand total parses these texts back
    std::string duration;  // "%.1fs"
    std::optional<std::string> outputFolder;
    std::vector<AuditStepTiming> stepTimings;
    std::vector<AuditStepRecord> stepRecords;

    friend bool operator==(const AuditEntry&, const AuditEntry&) = default;
};

RunRecord makeRunRecord(const AuditRun& run);
AuditEntry makeAuditEntry(const AuditRun& run);

}  // namespace vantrel
