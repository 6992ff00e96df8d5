/*
 * Computes the flow page's tiles from the attached store and exposes them as one set of cached
 * values. Store signals and a one-minute timer both lead to recount, which reads everything afresh
 * and announces a change only if some value differs. setStore moves the signal connections from
 * the old store to the new one and runs the timer only while a store is attached.
 */
#include "app/screens/FlowsPageTotals.h"

#include <algorithm>

#include "app/screens/FlowScreenRules.h"
#include "app/screens/HomeTotals.h"
#include "dashboard/store/DashboardStore.h"

namespace vantrel {

FlowsPageTotals::FlowsPageTotals(QObject* parent) : QObject(parent) {
    calendarTimer_.setInterval(60 * 1000);
    connect(&calendarTimer_, &QTimer::timeout, this, &FlowsPageTotals::recount);
}

QObject* FlowsPageTotals::store() const { return store_.data(); }

// An object that is not a DashboardStore casts to null and so counts as no store.
void FlowsPageTotals::setStore(QObject* store) {
    auto* dashboard = qobject_cast<DashboardStore*>(store);
    if (dashboard == store_) return;
    // Without this, a store that was replaced but still lives would keep triggering recounts.
    for (const auto& connection : connections_) disconnect(connection);
    connections_.clear();
    store_ = dashboard;
    if (store_) {
        for (auto signal : {&DashboardStore::flowsChanged, &DashboardStore::flowFolderSectionsChanged,
                            &DashboardStore::auditEntriesChanged, &DashboardStore::clientProfileChanged}) {
            connections_.push_back(connect(store_, signal, this, &FlowsPageTotals::recount));
        }
        calendarTimer_.start();
    } else {
        calendarTimer_.stop();
    }
    // Recounting comes before storeChanged, so its handlers already read the new store's totals,
    // or zeros and empty texts after a detach.
    recount();
    emit storeChanged();
}

void FlowsPageTotals::recount() {
    int folders = 0;
    qint64 runs = 0;
    QString subtitle;
    QString cost;
    QString budget;
    if (store_) {
        const auto& sections = store_->flowFolderSections();
        // The uncategorized section is not a folder: two named sections plus that one give 2.
        folders = static_cast<int>(std::count_if(sections.begin(), sections.end(),
                                                 [](const FlowFolderSection& section) { return !section.isUncategorized; }));
        subtitle = QString::fromStdString(
            FlowScreenRules::flowsSubtitle(static_cast<std::int64_t>(store_->flows().size()), folders));
        // From the log's totals: the entries the store lists are only its newest runs.
        runs = store_->totalRuns();
        const RuntimeClock& clock = store_->services().clock ? *store_->services().clock : RuntimeClock::system();
        cost = QString::fromStdString(store_->runHistory().costInMonth(localMonthKey(clock.wallNow())));
        budget = QString::fromStdString(FlowScreenRules::budgetCapText(store_->clientProfile().clientProfile.monthlyLLMBudgetUSD));
    }
    // Most minute ticks change nothing; returning here spares the QML bindings a needless update.
    if (folders == folderCount_ && runs == totalRuns_ && subtitle == subtitle_ && cost == costThisMonth_ &&
        budget == budgetCap_)
        return;
    folderCount_ = folders;
    totalRuns_ = runs;
    subtitle_ = subtitle;
    costThisMonth_ = cost;
    budgetCap_ = budget;
    emit totalsChanged();
}

}  // namespace vantrel
