#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractListModel>
#include <QHash>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QVariantMap>

#include "core/audit/AuditLogStore.h"
#include "dashboard/store/RunRecord.h"

namespace vantrel {

// The audit log page's rows: one row for every run in the audit database, in the newest-first
// order of the store's audit entries (same rows, same texts), keyed by run id. The model knows how
// many runs the log holds and reads their fields only where a view asks for them, so that the
// last screen of a long history is one read away. What it has read is a head (the newest runs)
// and a tail (the oldest, once a view went there), with the rows between not read yet: those are
// placeholders, with `placeholder` true and every other role empty, until a read fills them. Reads
// run on the store's pool; the GUI thread only applies their results.
//
// A refresh (after a recorded run or a reset) reads again every row the model holds, plus those
// recorded next to them since, and applies them by id: new rows are inserted where they belong and
// no refresh resets the model, so the view keeps its delegates and scroll position.
class AuditLogPageModel final : public QAbstractListModel {
    Q_OBJECT
    // A read is under way.
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // Some rows are placeholders: the database holds runs not read yet.
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY hasMoreChanged)
    // At least one read has been applied.
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    // Every row, placeholders included: the number of runs in the log as last read.
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // The least a read takes, so that a view moving a screen at a time reads now and then.
    static constexpr std::size_t kPageSize = 100;
    // Beyond the roles of `auditEntryRoleNames()`: whether the row is a run not read yet.
    static constexpr int PlaceholderRole = Qt::UserRole + 64;

    // Reads through `store` on `pool`. A read that ends after the model went is dropped.
    AuditLogPageModel(std::shared_ptr<AuditLogStore> store, QThreadPool& pool, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The roles of `auditEntryRoleNames()` and "placeholder".
    QHash<int, QByteArray> roleNames() const override;
    // Every role of one row by name; empty for a row that does not exist.
    Q_INVOKABLE QVariantMap get(int row) const;
    // The row of a run by its id, as it is now: a delegate's index can lag behind rows that moved.
    Q_INVOKABLE QVariantMap getByID(const QString& runID) const;
    int count() const { return rowCount(); }
    bool loading() const { return busy_; }
    bool hasMore() const { return gap_ > 0; }
    bool loaded() const { return loaded_; }
    // Whether a view has asked for rows: until then, refreshes read nothing.
    bool started() const { return started_; }

    // The run of a row, or null for a placeholder or a row that does not exist.
    const AuditEntry* entryAt(int row) const;
    // The runs read, top to bottom, without the placeholders between them.
    std::vector<AuditEntry> readEntries() const;

    // Reads the runs of the placeholders among rows `first` to `last`, in one read that goes on
    // from whichever of the head and the tail is nearer, through the last of them (at least a
    // page). While a read is under way the last such wish follows it.
    Q_INVOKABLE void fetchRows(int first, int last);
    // Reads the held rows again (the first page when none is held) and applies them by id. While
    // a read is under way the refresh follows it.
    Q_INVOKABLE void refresh();
    // Reads one run with its steps; answers with runDetailLoaded or, on failure, runDetailFailed.
    Q_INVOKABLE void loadRunDetail(const QString& runID);

signals:
    void loadingChanged();
    void hasMoreChanged();
    void loadedChanged();
    void countChanged();
    // `detail` holds "flowName" and "run", the run as the run detail sheet reads it.
    void runDetailLoaded(const QString& runID, const QVariantMap& detail);
    void runDetailFailed(const QString& runID, const QString& message);
    // A read failed; the rows stay as they were, and only a refresh reads again.
    void failed(const QString& message);

private:
    // A run read, with its place in the order, which the next read goes on from.
    struct HeldRun {
        AuditEntry entry;
        AuditRunKey key;
    };
    // refresh: the head and the tail read again. belowHead, aboveTail: runs of the stretch not
    // read yet, next to the head or the tail.
    enum class Read { refresh, belowHead, aboveTail };
    struct Outcome {
        std::vector<HeldRun> head;
        std::vector<HeldRun> tail;
        // The runs between the head and the tail still not read once this read is applied.
        std::size_t between = 0;
        std::string error;
    };
    struct Wish {
        int first = 0;
        int last = 0;
    };

    void start(Read read, std::size_t limit = 0);
    void apply(Read read, Outcome outcome);
    void followPending();
    // Places read runs on placeholders next to the head or the tail; runs beyond the stretch not
    // read (recorded meanwhile) are inserted.
    void fillBelowHead(std::vector<HeldRun> runs);
    void fillAboveTail(std::vector<HeldRun> runs);
    // Brings the number of placeholders to `count`, inserting or removing them at the stretch's
    // start or its end.
    void resizeGap(std::size_t count, bool atEnd);
    // Brings `part` (head_ or tail_, whose first row is model row `offset`) to `next` by run id,
    // with the removals, moves and insertions a view needs and a change for each row that differs.
    void reconcile(std::vector<HeldRun>& part, int offset, std::vector<HeldRun> next);
    void setBusy(bool busy);
    // Runs `work` on the pool and `done` with its result on the GUI thread.
    void runOnPool(std::function<Outcome()> work, std::function<void(Outcome)> done);
    const HeldRun* heldAt(int row) const;
    static std::vector<HeldRun> heldRunsOf(const std::vector<AuditRunListing>& listings);
    int tailStart() const { return static_cast<int>(head_.size() + gap_); }

    std::shared_ptr<AuditLogStore> store_;
    QThreadPool& pool_;
    std::vector<HeldRun> head_;
    std::size_t gap_ = 0;
    std::vector<HeldRun> tail_;
    bool busy_ = false;
    bool loaded_ = false;
    bool started_ = false;
    // A read failed: the view's wishes wait for the next refresh rather than fail again at once.
    bool readFailed_ = false;
    bool refreshPending_ = false;
    std::optional<Wish> wish_;
};

}  // namespace vantrel
