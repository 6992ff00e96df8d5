/*
 * Checks which page each sidebar selection leads to, first with enum values through rootPageFor
 * and then with strings and maps through Navigation, and checks that a month key follows the local
 * time zone. LocalTimeZone sets the process's zone for its test and puts the former one back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "app/screens/HomeTotals.h"
#include "app/shell/Navigation.h"

namespace vantrel {
namespace {

TEST(Navigation, EverySelectionHasAPageAndALostSubjectFallsBack) {
    using Kind = SidebarSelection::Kind;
    struct Case {
        Kind selection;
        bool hasFlow;
        bool hasSession;
        RootPage page;
    };
    const Case cases[] = {
        {Kind::none, false, false, RootPage::home},
        {Kind::home, false, false, RootPage::home},
        {Kind::flows, false, false, RootPage::flows},
        {Kind::audit, false, false, RootPage::audit},
        {Kind::settings, false, false, RootPage::settings},
        {Kind::flow, true, false, RootPage::flowDetail},
        {Kind::flow, false, false, RootPage::home},  // removed workflow
        {Kind::run, false, true, RootPage::run},
        {Kind::run, false, false, RootPage::flows},  // no session
        // The computed subjects belong to their own kind of selection only.
        {Kind::flow, false, true, RootPage::home},
        {Kind::run, true, false, RootPage::flows},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rootPageFor(c.selection, c.hasFlow, c.hasSession), c.page)
            << static_cast<int>(c.selection) << c.hasFlow << c.hasSession;
    }

    const Navigation navigation;
    // A filled map takes the place of `hasFlow` or `hasSession`, and an empty one means the
    // subject is gone. An unknown name ends at home even when both subjects are given.
    const QVariantMap subject{{"id", "a"}};
    EXPECT_EQ(navigation.rootPage("flow", subject, {}), "flowDetail");
    EXPECT_EQ(navigation.rootPage("run", {}, {}), "flows");
    EXPECT_EQ(navigation.rootPage("", {}, {}), "home");
    EXPECT_EQ(navigation.rootPage("unheard-of", subject, subject), "home");
}

class LocalTimeZone : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied before setenv, which may invalidate the pointer from getenv.
        // `hadZone_` keeps a TZ that was unset apart from one that was empty, since TearDown
        // restores them differently.
        const char* zone = std::getenv("TZ");
        if (zone) saved_ = zone;
        hadZone_ = zone != nullptr;
        ::setenv("TZ", "Pacific/Auckland", 1);
        ::tzset();
    }
    void TearDown() override {
        if (hadZone_) ::setenv("TZ", saved_.c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string saved_;
    bool hadZone_ = false;
};

TEST_F(LocalTimeZone, TheMonthIsTheLocalOne) {
    // 2027-01-31 12:00 UTC is already 1 February in Auckland (UTC+13 in summer).
    const auto moment = std::chrono::system_clock::from_time_t(1801396800);
    // Noon plus 13 hours is 01:00 on the next day, so a key made from the UTC date would read
    // 2027-01.
    EXPECT_EQ(localMonthKey(moment), "2027-02");
}

}  // namespace
}  // namespace vantrel
