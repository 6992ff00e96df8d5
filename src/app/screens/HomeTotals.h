#pragma once

#include <cstdint>
#include <string>

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include "runtime/RuntimeClock.h"

namespace vantrel {

class DashboardStore;

// "yyyy-MM" of the moment in local time; empty when the C library cannot represent it.
std::string localMonthKey(RuntimeClock::WallTime moment);

// The home page's count of this month's runs over the one store. It follows the recorded runs and,
// once a minute, the calendar, so a page left open into a new month starts again from zero.
class HomeTotals : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(qint64 runsThisMonth READ runsThisMonth NOTIFY runsThisMonthChanged)

public:
    explicit HomeTotals(QObject* parent = nullptr);

    QObject* store() const;
    void setStore(QObject* store);
    qint64 runsThisMonth() const { return runsThisMonth_; }

signals:
    void storeChanged();
    void runsThisMonthChanged();

private:
    void recount();

    QPointer<DashboardStore> store_;
    QMetaObject::Connection auditConnection_;
    QTimer calendarTimer_;
    qint64 runsThisMonth_ = 0;
};

}  // namespace vantrel
