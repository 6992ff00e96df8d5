/*
 * Counts the current local month's runs by turning the clock's time into a month key and asking
 * the store's run history for it. A change of the audit entries or a minute tick triggers the
 * recount, and listeners hear of it only when the number changes.
 */
#include "app/screens/HomeTotals.h"

#include <ctime>

#include "dashboard/store/DashboardStore.h"

namespace vantrel {

std::string localMonthKey(RuntimeClock::WallTime moment) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    std::tm local{};
    // localtime_r fills a caller-owned struct, so no static buffer is shared between threads.
    if (!localtime_r(&seconds, &local)) return {};
    char text[16];
    // A four-digit year needs 8 bytes with its terminator; strftime returns 0 when the text does
    // not fit.
    if (std::strftime(text, sizeof text, "%Y-%m", &local) == 0) return {};
    return text;
}

HomeTotals::HomeTotals(QObject* parent) : QObject(parent) {
    calendarTimer_.setInterval(60 * 1000);
    connect(&calendarTimer_, &QTimer::timeout, this, &HomeTotals::recount);
}

QObject* HomeTotals::store() const { return store_.data(); }

void HomeTotals::setStore(QObject* store) {
    auto* dashboard = qobject_cast<DashboardStore*>(store);
    if (dashboard == store_) return;
    disconnect(auditConnection_);
    store_ = dashboard;
    if (store_) {
        auditConnection_ = connect(store_, &DashboardStore::auditEntriesChanged, this, &HomeTotals::recount);
        calendarTimer_.start();
    } else {
        calendarTimer_.stop();
    }
    recount();
    emit storeChanged();
}

void HomeTotals::recount() {
    qint64 count = 0;
    if (store_) {
        const RuntimeClock& clock = store_->services().clock ? *store_->services().clock : RuntimeClock::system();
        count = store_->runHistory().runsInMonth(localMonthKey(clock.wallNow()));
    }
    if (count == runsThisMonth_) return;
    runsThisMonth_ = count;
    emit runsThisMonthChanged();
}

}  // namespace vantrel
