#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <QSignalSpy>

#include "app/screens/FlowsPageTotals.h"
#include "core/audit/AuditLogStore.h"
#include "dashboard/store/DashboardStore.h"
#include "main/StateTimeout.h"
#include "support/DashboardTestServices.h"

namespace vantrel {
namespace {

AuditRun recordedRun(const std::string& flowID, const std::string& timestamp) {
    return AuditRun(UUID::random(), flowID, flowID + " flow", timestamp, "Manual", "Success", "done", 2, 0.01, 1.5,
                    {}, {}, std::nullopt);
}

// "2026-01-01 09:00", "2026-01-01 09:01", … one minute apart.
std::string minute(int index) {
    char text[32];
    std::snprintf(text, sizeof text, "2026-01-%02d %02d:%02d", 1 + index / (24 * 60), index / 60 % 24, index % 60);
    return text;
}

// The store lists only its newest runs; the page's count of runs is over every run of the log.
TEST(FlowsPageTotals, TotalFlowRunsCountsEveryRecordedRunNotOnlyThoseTheStoreLists) {
    testing::DashboardTestEnvironment environment;
    environment.addBuiltInWorkflow("alpha");
    environment.addBuiltInWorkflow("beta");
    AuditLogStore audit;
    for (int i = 0; i < 40; ++i) audit.append(recordedRun(i % 3 ? "alpha" : "beta", minute(i)));

    DashboardStore store(environment.services());
    QSignalSpy bootstrapped(&store, &DashboardStore::bootstrapFinished);
    ASSERT_TRUE(bootstrapped.wait(testing::kStateTimeoutMs));
    ASSERT_LT(store.auditEntries().size(), 40u) << "the store lists every run: the log is too short to tell";

    FlowsPageTotals totals;
    totals.setStore(&store);
    EXPECT_EQ(totals.totalRuns(), 40);

    // A run recorded later, older than every listed one: the list stays as it was, the count does not.
    const AuditRun late = recordedRun("alpha", "2020-05-01 08:00");
    audit.append(late);
    const std::vector<AuditEntry> listed = store.auditEntries();
    QSignalSpy changed(&totals, &FlowsPageTotals::totalsChanged);
    store.handleRunEvent(AuditRunRecordedEvent{late}, late.flowID);
    EXPECT_EQ(store.auditEntries(), listed);
    EXPECT_EQ(totals.totalRuns(), 41);
    EXPECT_EQ(changed.count(), 1);

    // Without a store there is nothing to count.
    totals.setStore(nullptr);
    EXPECT_EQ(totals.totalRuns(), 0);
}

}  // namespace
}  // namespace vantrel
