#pragma once

#include <cstdint>
#include <string>

namespace vantrel::DisplayFormat {

// The texts the screens show for money and durations: "$%.2f" and "%.1fs". They round the exact
// double the way printf does (0.125 gives "$0.12") but never follow the process locale, which Qt
// sets from the environment and which could otherwise turn the point into a comma.
std::string dollars(double amount);
std::string seconds(double duration);
// Whole minutes as hours with one decimal: "%.1f h" (90 minutes give "1.5 h").
std::string hours(std::int64_t minutes);

}  // namespace vantrel::DisplayFormat
