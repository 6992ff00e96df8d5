#include "dashboard/presentation/DisplayFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>

namespace vantrel {
namespace {

struct FormatCase {
    double value;
    const char* dollars;
    const char* seconds;
};

// printf rounds the exact binary value: 0.125 and 0.25 are ties that go to the even digit, and
// 0.35 is stored a little below its text so it rounds down.
TEST(DisplayFormatTest, RoundsLikePrintfWithAPoint) {
    const FormatCase cases[] = {
        {0, "$0.00", "0.0s"},
        {1.5, "$1.50", "1.5s"},
        {0.125, "$0.12", "0.1s"},
        {0.375, "$0.38", "0.4s"},
        {12.34, "$12.34", "12.3s"},
        {0.25, "$0.25", "0.2s"},
        {0.35, "$0.35", "0.3s"},
        {0.005, "$0.01", "0.0s"},  // 0.005 is stored a little above its text
        {1234567.891, "$1234567.89", "1234567.9s"},
        {-2.5, "$-2.50", "-2.5s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DisplayFormat::dollars(c.value), c.dollars) << c.value;
        EXPECT_EQ(DisplayFormat::seconds(c.value), c.seconds) << c.value;
    }
}

TEST(DisplayFormatTest, MinutesShowAsHoursToTheNearestTenth) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0.0 h"}, {2, "0.0 h"}, {5, "0.1 h"}, {90, "1.5 h"}, {125, "2.1 h"}, {-90, "-1.5 h"},
    };
    for (const auto& [minutes, text] : cases) EXPECT_EQ(DisplayFormat::hours(minutes), text) << minutes;
    EXPECT_EQ(DisplayFormat::seconds(0.04), "0.0s");
    EXPECT_EQ(DisplayFormat::seconds(59.96), "60.0s");
}

TEST(DisplayFormatTest, ExtremeValuesStillFormat) {
    EXPECT_EQ(DisplayFormat::seconds(std::numeric_limits<double>::infinity()), "infs");
    EXPECT_EQ(DisplayFormat::dollars(std::numeric_limits<double>::max()).size(), 1u + 309u + 3u);
}

}  // namespace
}  // namespace vantrel
