#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dashboard/store/RunRecord.h"

// The figures over every recorded run that the home page shows and every run context carries.
namespace vantrel::AuditTotals {

// The minutes saved by every run; a sum past the integer range stays at its end.
std::int64_t totalMinutesSaved(const std::vector<AuditEntry>& entries);

// The costs of every run summed and written "$%.2f"; "$0.00" without runs. An entry whose cost
// text does not read as a number is left out.
std::string totalCost(const std::vector<AuditEntry>& entries);

// The amount of a cost text such as "$0.25": every "$" removed, the rest read whole as a decimal
// number with "." as the point, whatever the process locale says. Nothing for any other text and
// for infinities and NaN, which would swallow the sum.
std::optional<double> dollarAmount(std::string_view text);

}  // namespace vantrel::AuditTotals
