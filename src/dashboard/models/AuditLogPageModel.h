#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QHash>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QVariantMap>

#include "core/audit/AuditLogStore.h"
#include "dashboard/models/KeyedListModel.h"
#include "dashboard/store/RunRecord.h"

namespace vantrel {

// The audit log page's rows, read from the audit database a page at a time in the newest-first
// order of the store's audit entries (same rows, same texts), keyed by run id. Reads run on the
// store's pool; the GUI thread only applies their results.
//
// A refresh (after a recorded run or a reset) reads again every row the model holds, plus those
// recorded above them since, and applies them by id: new rows are inserted at the top and no
// refresh resets the model, so the view keeps its delegates and scroll position.
class AuditLogPageModel final : public KeyedListModel<AuditEntry> {
    Q_OBJECT
    // A read is under way.
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // The last page read was full: the database may hold further rows.
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY hasMoreChanged)
    // At least one read has been applied.
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    static constexpr std::size_t kPageSize = 100;

    // Reads through `store` on `pool`. A read that ends after the model went is dropped.
    AuditLogPageModel(std::shared_ptr<AuditLogStore> store, QThreadPool& pool, QObject* parent = nullptr);

    // The roles of `auditEntryRoleNames()`.
    QHash<int, QByteArray> roleNames() const override;
    Q_INVOKABLE QVariantMap get(int row) const { return rowMap(row); }
    // The row of a run by its id, as it is now: a delegate's index can lag behind rows that moved.
    Q_INVOKABLE QVariantMap getByID(const QString& runID) const { return rowMap(indexOfKey(runID.toStdString())); }
    int count() const { return rowCount(); }
    bool loading() const { return busy_; }
    bool hasMore() const { return hasMore_; }
    bool loaded() const { return loaded_; }
    // Whether a view has asked for rows: until then, refreshes read nothing.
    bool started() const { return started_; }

    // Reads the next page when there may be one and no read is under way.
    Q_INVOKABLE void fetchNextPage();
    // Reads the held rows again (the first page when none is held) and applies them by id. While
    // a read is under way the refresh follows it.
    Q_INVOKABLE void refresh();
    // Reads one run with its steps; answers with runDetailLoaded or, on failure, runDetailFailed.
    Q_INVOKABLE void loadRunDetail(const QString& runID);

    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

signals:
    void loadingChanged();
    void hasMoreChanged();
    void loadedChanged();
    void countChanged();
    // `detail` holds "flowName" and "run", the run as the run detail sheet reads it.
    void runDetailLoaded(const QString& runID, const QVariantMap& detail);
    void runDetailFailed(const QString& runID, const QString& message);
    // A read failed; the rows stay as they were.
    void failed(const QString& message);

protected:
    std::string keyOf(const AuditEntry& entry) const override { return entry.id.text(); }
    QVariant roleData(const AuditEntry& entry, int role) const override;

private:
    enum class Read { nextPage, refresh };
    struct Outcome {
        std::vector<AuditRunListing> listings;
        std::string error;
    };

    void start(Read read);
    void apply(Read read, std::size_t limit, Outcome outcome);
    void setBusy(bool busy);
    void setHasMore(bool hasMore);
    // Runs `work` on the pool and `done` with its result on the GUI thread.
    void runOnPool(std::function<Outcome()> work, std::function<void(Outcome)> done);

    std::shared_ptr<AuditLogStore> store_;
    QThreadPool& pool_;
    std::optional<AuditRunKey> lastKey_;
    bool busy_ = false;
    bool hasMore_ = true;
    bool loaded_ = false;
    bool started_ = false;
    bool refreshPending_ = false;
};

}  // namespace vantrel
