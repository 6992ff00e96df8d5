#pragma once

#include <cstdint>
#include <string_view>

namespace vantrel {

// The columns of one recorded run that counts and sums need, read without its texts and steps.
// The views point into the row being read: valid only while the callback that receives them runs.
struct AuditRunFigures {
    // The run's place in the order of recording (a replaced run moves to the end).
    std::int64_t rowID = 0;
    std::string_view flowID;
    std::string_view timestamp;
    std::string_view status;
    std::int64_t minutesSaved = 0;
    double llmCostUSD = 0;
    double durationSeconds = 0;
};

}  // namespace vantrel
