#pragma once

#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace vantrel {

class DashboardStore;

// The flows page's header and tiles over the one store: how many workflows and library folders
// there are, how many runs were ever recorded, this month's LLM spend and the profile's monthly
// budget. It follows the store and, once a minute, the calendar, so a page left open into a new
// month starts its spend again from zero.
class FlowsPageTotals : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY totalsChanged)
    Q_PROPERTY(int folderCount READ folderCount NOTIFY totalsChanged)
    // Every recorded run of every workflow, not only the newest ones the store lists.
    Q_PROPERTY(qint64 totalRuns READ totalRuns NOTIFY totalsChanged)
    Q_PROPERTY(QString costThisMonth READ costThisMonth NOTIFY totalsChanged)
    Q_PROPERTY(QString budgetCap READ budgetCap NOTIFY totalsChanged)

public:
    explicit FlowsPageTotals(QObject* parent = nullptr);

    QObject* store() const;
    void setStore(QObject* store);
    QString subtitle() const { return subtitle_; }
    int folderCount() const { return folderCount_; }
    qint64 totalRuns() const { return totalRuns_; }
    QString costThisMonth() const { return costThisMonth_; }
    QString budgetCap() const { return budgetCap_; }

signals:
    void storeChanged();
    void totalsChanged();

private:
    void recount();

    QPointer<DashboardStore> store_;
    std::vector<QMetaObject::Connection> connections_;
    QTimer calendarTimer_;
    QString subtitle_;
    int folderCount_ = 0;
    qint64 totalRuns_ = 0;
    QString costThisMonth_;
    QString budgetCap_;
};

}  // namespace vantrel
