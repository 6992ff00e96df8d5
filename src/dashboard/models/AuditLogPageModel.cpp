/*
 * Shows a long list as three stretches of rows: entries held at the top, a counted gap, and
 * entries held at the bottom. Requests become one read at a time: start() fixes the bounds, a pool
 * thread fills an Outcome, and apply() brings the rows in line with it on the GUI thread. A
 * request made during a read is remembered and replayed by followPending(). The row numbers given
 * to views follow from the sizes of head_, gap_ and tail_, so each change to these must be paired
 * with the matching model signal.
 */
#include "dashboard/models/AuditLogPageModel.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <unordered_set>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include "dashboard/presentation/QtText.h"
#include "dashboard/presentation/RunDetailPresentation.h"
#include "dashboard/store/DashboardStoreModels.h"

namespace vantrel {

namespace {

// Rethrowing is the way to get the exception's type back from the pointer. What is not a
// std::exception gets a fixed text, so that the error is not empty: an empty one means success to
// apply().
std::string messageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "Reading the audit log failed.";
    }
}

// What a placeholder shows for a role: nothing.
QVariant placeholderData(int role) {
    static const AuditEntry nothing;
    // Answered apart from the default entry, so that a placeholder's id is an empty string
    // whatever id that entry carries.
    if (role == AuditEntryListModel::IdRole) return QString();
    return auditEntryRoleData(nothing, role);
}

}  // namespace

// Nothing is read here; the first rows come with refresh(). The pool is kept by reference and must
// outlive the model.
AuditLogPageModel::AuditLogPageModel(std::shared_ptr<AuditLogStore> store, QThreadPool& pool, QObject* parent)
    : QAbstractListModel(parent), store_(std::move(store)), pool_(pool) {}

int AuditLogPageModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(head_.size() + gap_ + tail_.size());
}

QVariant AuditLogPageModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const HeldRun* held = heldAt(index.row());
    // This role lies outside those of auditEntryRoleData(), so it is answered before the entry is
    // asked.
    if (role == PlaceholderRole) return held == nullptr;
    return held ? auditEntryRoleData(held->entry, role) : placeholderData(role);
}

QHash<int, QByteArray> AuditLogPageModel::roleNames() const {
    QHash<int, QByteArray> names = auditEntryRoleNames();
    names.insert(PlaceholderRole, "placeholder");
    return names;
}

QVariantMap AuditLogPageModel::get(int row) const {
    QVariantMap map;
    if (row < 0 || row >= rowCount()) return map;
    const QHash<int, QByteArray> names = roleNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        map.insert(QString::fromUtf8(it.value()), data(index(row), it.key()));
    return map;
}

// A linear search over the held runs only: a run still in the gap gives an empty map, just like an
// unknown id.
QVariantMap AuditLogPageModel::getByID(const QString& runID) const {
    const std::string id = runID.toStdString();
    const auto matches = [&](const HeldRun& held) { return held.entry.id.text() == id; };
    const auto inHead = std::find_if(head_.begin(), head_.end(), matches);
    if (inHead != head_.end()) return get(static_cast<int>(inHead - head_.begin()));
    const auto inTail = std::find_if(tail_.begin(), tail_.end(), matches);
    if (inTail != tail_.end()) return get(tailStart() + static_cast<int>(inTail - tail_.begin()));
    return {};
}

// The pointer leads into head_ or tail_, so it holds only until the next applied read changes
// them.
const AuditEntry* AuditLogPageModel::entryAt(int row) const {
    const HeldRun* held = heldAt(row);
    return held ? &held->entry : nullptr;
}

// Positions in the result are not row numbers once there is a gap: with 100 head rows and 800
// placeholders, element 100 is row 900.
std::vector<AuditEntry> AuditLogPageModel::readEntries() const {
    std::vector<AuditEntry> entries;
    entries.reserve(head_.size() + tail_.size());
    for (const HeldRun& held : head_) entries.push_back(held.entry);
    for (const HeldRun& held : tail_) entries.push_back(held.entry);
    return entries;
}

// With a head of 100, a gap of 800 and a tail of 100, row 50 is head_[50], row 500 is a
// placeholder and row 950 is tail_[50]. Negative rows go first, since the cast to an unsigned type
// would turn them into huge positions.
const AuditLogPageModel::HeldRun* AuditLogPageModel::heldAt(int row) const {
    if (row < 0) return nullptr;
    const auto at = static_cast<std::size_t>(row);
    if (at < head_.size()) return &head_[at];
    if (row >= tailStart() && at - static_cast<std::size_t>(tailStart()) < tail_.size())
        return &tail_[at - static_cast<std::size_t>(tailStart())];
    return nullptr;
}

// Fills only an existing gap, so on a model that has read nothing it just sets started_; the first
// page needs refresh().
void AuditLogPageModel::fetchRows(int first, int last) {
    started_ = true;
    if (gap_ == 0 || readFailed_) return;
    if (busy_) {
        wish_ = Wish{first, last};
        return;
    }
    const int gapStart = static_cast<int>(head_.size());
    const int gapEnd = tailStart();
    // Cuts the request down to placeholder rows: with a head of 100, rows 80 to 120 become 100 to
    // 120. A request wholly within held rows ends up with first above last.
    first = std::max(first, gapStart);
    last = std::min(last, gapEnd - 1);
    if (first > last) return;
    // Going on from the nearer end reads the fewest rows that leave no placeholder between.
    const auto belowHead = static_cast<std::size_t>(last - gapStart + 1);
    // For rows 850 to 870 with the gap at rows 100 to 899, going on from the head takes 771 runs
    // and from the tail 50, so the tail is extended, by a full page of 100.
    const auto aboveTail = static_cast<std::size_t>(gapEnd - first);
    if (belowHead <= aboveTail) start(Read::belowHead, std::max(belowHead, kPageSize));
    else start(Read::aboveTail, std::max(aboveTail, kPageSize));
}

void AuditLogPageModel::refresh() {
    started_ = true;
    if (busy_) {
        // A flag rather than a count: several refreshes asked for during one read become a single
        // one after it.
        refreshPending_ = true;
        return;
    }
    // The only place that lifts the stop a failed read puts on fetchRows().
    readFailed_ = false;
    // With nothing held, the first page is the head.
    if (head_.empty() && tail_.empty()) start(Read::belowHead, kPageSize);
    else start(Read::refresh);
}

// Static and free of model state, because it runs on the worker thread. The order of the listings
// is kept, as the fill and reconcile steps rely on it.
std::vector<AuditLogPageModel::HeldRun> AuditLogPageModel::heldRunsOf(const std::vector<AuditRunListing>& listings) {
    std::vector<HeldRun> runs;
    runs.reserve(listings.size());
    for (const AuditRunListing& listing : listings) runs.push_back(HeldRun{makeAuditEntry(listing.run), listing.key});
    return runs;
}

void AuditLogPageModel::start(Read read, std::size_t limit) {
    setBusy(true);
    // What to read is settled here, on the GUI thread, from the rows held now.
    std::optional<AuditRunKey> headLast;
    std::optional<AuditRunKey> tailFirst;
    if (!head_.empty()) headLast = head_.back().key;
    if (!tail_.empty()) tailFirst = tail_.front().key;
    // The work captures the store and copies of the keys, not `this`, so it can run to its end
    // even when the model is gone.
    runOnPool(
        [store = store_, read, limit, headLast, tailFirst] {
            Outcome outcome;
            try {
                if (read == Read::refresh) {
                    const AuditRunEnds ends = store->runEnds(headLast, tailFirst);
                    outcome.head = heldRunsOf(ends.head);
                    outcome.tail = heldRunsOf(ends.tail);
                    outcome.between = ends.between;
                } else {
                    // The newest end of the unread span borders the head, the oldest end the tail,
                    // so the runs read always join a held part without a hole.
                    const AuditSpanEnd from = read == Read::belowHead ? AuditSpanEnd::newest : AuditSpanEnd::oldest;
                    const AuditRunSlice slice = store->runSlice(AuditRunSpan{headLast, tailFirst}, from, limit);
                    (read == Read::belowHead ? outcome.head : outcome.tail) = heldRunsOf(slice.listings);
                    // What the span still holds after this slice: 800 runs in it and 100 read
                    // leave 700 placeholders.
                    outcome.between = slice.spanCount - slice.listings.size();
                }
            } catch (...) {
                outcome.error = messageOf(std::current_exception());
            }
            return outcome;
        },
        [this, read](Outcome outcome) { apply(read, std::move(outcome)); });
}

void AuditLogPageModel::apply(Read read, Outcome outcome) {
    const int rowsBefore = rowCount();
    const bool moreBefore = hasMore();
    if (!outcome.error.empty()) {
        // No retry loop: a refresh later reads everything held again and finds out.
        readFailed_ = true;
        // The wish is dropped but refreshPending_ stays, so a refresh asked for during the failed
        // read still runs and clears the failure.
        wish_.reset();
        emit failed(QString::fromStdString(outcome.error));
    } else if (read == Read::belowHead) {
        fillBelowHead(std::move(outcome.head));
        // The fill has already used up placeholders; this corrects the rest to the store's latest
        // count. It works at the end away from the rows just filled, as does the call for the tail
        // below.
        resizeGap(outcome.between, true);
    } else if (read == Read::aboveTail) {
        fillAboveTail(std::move(outcome.tail));
        resizeGap(outcome.between, false);
    } else {
        // From the bottom up: each part's rows keep their numbers while it changes.
        reconcile(tail_, tailStart(), std::move(outcome.tail));
        resizeGap(outcome.between, true);
        reconcile(head_, 0, std::move(outcome.head));
    }
    if (gap_ == 0 && !tail_.empty()) {
        // Head and tail met: one part from now on, the rows staying where they are.
        head_.insert(head_.end(), std::make_move_iterator(tail_.begin()), std::make_move_iterator(tail_.end()));
        // The moved-from elements would still count in rowCount(), so the tail must be emptied in
        // the same step. No signal is due, since the total and each row's number stay the same.
        tail_.clear();
    }
    if (rowCount() != rowsBefore) emit countChanged();
    if (hasMore() != moreBefore) emit hasMoreChanged();
    if (!loaded_ && outcome.error.empty()) {
        loaded_ = true;
        emit loadedChanged();
    }
    // Must come before followPending(), which does nothing while busy_ is set.
    setBusy(false);
    followPending();
}

void AuditLogPageModel::followPending() {
    // A slot on loadingChanged may already have started a read; the pending requests then wait for
    // that one.
    if (busy_) return;
    // The refresh goes first and leaves wish_ in place, so the wish is replayed when the refresh
    // has been applied.
    if (refreshPending_) {
        refreshPending_ = false;
        refresh();
    } else if (wish_) {
        const Wish wish = *wish_;
        wish_.reset();
        // A wish is a pair of row numbers, not ids, so it is clamped again to the gap as it is
        // now.
        fetchRows(wish.first, wish.last);
    }
}

// With a head of 100, a gap of 30 and 32 runs read, the first 30 turn rows 100 to 129 from
// placeholders into runs and the other 2 are inserted as rows 130 and 131.
void AuditLogPageModel::fillBelowHead(std::vector<HeldRun> runs) {
    const int at = static_cast<int>(head_.size());
    const std::size_t filled = std::min(runs.size(), gap_);
    const auto split = runs.begin() + static_cast<std::ptrdiff_t>(filled);
    if (filled > 0) {
        head_.insert(head_.end(), std::make_move_iterator(runs.begin()), std::make_move_iterator(split));
        // The head grows by what the gap loses, so the row count holds and dataChanged is enough.
        gap_ -= filled;
        emit dataChanged(index(at), index(at + static_cast<int>(filled) - 1));
    }
    if (split != runs.end()) {
        const int from = at + static_cast<int>(filled);
        beginInsertRows(QModelIndex(), from, from + static_cast<int>(runs.end() - split) - 1);
        head_.insert(head_.end(), std::make_move_iterator(split), std::make_move_iterator(runs.end()));
        endInsertRows();
    }
}

// The mirror of fillBelowHead(): the last runs of the slice border the tail, so they take the
// placeholders first. With the tail at row 900 and a wide gap, 100 runs fill rows 800 to 899.
void AuditLogPageModel::fillAboveTail(std::vector<HeldRun> runs) {
    const std::size_t filled = std::min(runs.size(), gap_);
    const auto split = runs.end() - static_cast<std::ptrdiff_t>(filled);
    if (filled > 0) {
        const int at = tailStart() - static_cast<int>(filled);
        tail_.insert(tail_.begin(), std::make_move_iterator(split), std::make_move_iterator(runs.end()));
        gap_ -= filled;
        emit dataChanged(index(at), index(at + static_cast<int>(filled) - 1));
    }
    if (split != runs.begin()) {
        // Runs are left over only when the gap is used up, so this row is also the one right after
        // the head.
        const int at = tailStart();
        beginInsertRows(QModelIndex(), at, at + static_cast<int>(split - runs.begin()) - 1);
        tail_.insert(tail_.begin(), std::make_move_iterator(runs.begin()), std::make_move_iterator(split));
        endInsertRows();
    }
}

// Growing from 700 to 702 at the end, with the tail at row 900, inserts rows 900 and 901;
// shrinking from 700 to 698 there removes rows 898 and 899. An equal count sends no signal.
void AuditLogPageModel::resizeGap(std::size_t count, bool atEnd) {
    if (count > gap_) {
        const int at = atEnd ? tailStart() : static_cast<int>(head_.size());
        beginInsertRows(QModelIndex(), at, at + static_cast<int>(count - gap_) - 1);
        gap_ = count;
        endInsertRows();
    } else if (count < gap_) {
        const int removed = static_cast<int>(gap_ - count);
        const int at = atEnd ? tailStart() - removed : static_cast<int>(head_.size());
        beginRemoveRows(QModelIndex(), at, at + removed - 1);
        gap_ = count;
        endRemoveRows();
    }
}

// Relies on `next` holding each id once. Each edit to `part` sits between its begin and end calls,
// so the views can follow step by step.
void AuditLogPageModel::reconcile(std::vector<HeldRun>& part, int offset, std::vector<HeldRun> next) {
    const auto idOf = [](const HeldRun& held) { return held.entry.id.text(); };
    const auto row = [offset](std::size_t at) { return offset + static_cast<int>(at); };

    // Every stretch of rows that `next` lacks goes, from the end.
    std::unordered_set<std::string> wanted;
    for (const HeldRun& held : next) wanted.insert(idOf(held));
    for (std::size_t end = part.size(); end > 0;) {
        if (wanted.count(idOf(part[end - 1])) != 0) {
            --end;
            continue;
        }
        // Widens to the whole stretch so that it goes in one removal: with A B C D held and A D
        // wanted, rows 1 and 2 go together. Working from the end keeps the positions still to
        // visit valid.
        std::size_t first = end - 1;
        while (first > 0 && wanted.count(idOf(part[first - 1])) == 0) --first;
        beginRemoveRows(QModelIndex(), row(first), row(end - 1));
        part.erase(part.begin() + static_cast<std::ptrdiff_t>(first), part.begin() + static_cast<std::ptrdiff_t>(end));
        endRemoveRows();
        end = first;
    }

    // Then each row of `next` in turn: in place already, new, or further down and brought up.
    std::unordered_set<std::string> present;
    for (const HeldRun& held : part) present.insert(idOf(held));
    for (std::size_t target = 0; target < next.size(); ++target) {
        const std::string id = idOf(next[target]);
        if (target < part.size() && idOf(part[target]) == id) {
            const bool same = part[target].entry == next[target].entry;
            // Stored even when the entry is the same, since the comparison leaves out the key, and
            // later reads start from the keys at the parts' edges.
            part[target] = std::move(next[target]);
            if (!same) emit dataChanged(index(row(target)), index(row(target)));
            continue;
        }
        // The insertion succeeds only for an id not held so far, which both detects a new row and
        // records it.
        if (present.insert(id).second) {
            beginInsertRows(QModelIndex(), row(target), row(target));
            part.insert(part.begin() + static_cast<std::ptrdiff_t>(target), std::move(next[target]));
            endInsertRows();
            continue;
        }
        // Rows above target are settled already, so a held id that is not at target must lie below
        // it; the scan therefore has no end check.
        std::size_t from = target + 1;
        while (idOf(part[from]) != id) ++from;
        beginMoveRows(QModelIndex(), row(from), row(from), QModelIndex(), row(target));
        // The old entry is kept to compare after the move, because a move alone does not tell
        // views to read the row's data again.
        HeldRun moving = std::move(part[from]);
        part.erase(part.begin() + static_cast<std::ptrdiff_t>(from));
        part.insert(part.begin() + static_cast<std::ptrdiff_t>(target), std::move(next[target]));
        endMoveRows();
        if (!(moving.entry == part[target].entry)) emit dataChanged(index(row(target)), index(row(target)));
    }
    // A run held twice (recorded again between two reads) leaves its second copy here.
    if (part.size() > next.size()) {
        // Part A B A with next A B matches its first two rows and trims row 2.
        beginRemoveRows(QModelIndex(), row(next.size()), row(part.size() - 1));
        part.erase(part.begin() + static_cast<std::ptrdiff_t>(next.size()), part.end());
        endRemoveRows();
    }
}

// Independent of busy_ and the held rows, so details can load during a page read and several at
// once; the runID in the answer tells them apart. An id that does not parse is answered before
// this call returns, the others later through the event loop.
void AuditLogPageModel::loadRunDetail(const QString& runID) {
    const std::optional<UUID> id = UUID::parse(runID.toStdString());
    if (!id) {
        emit runDetailFailed(runID, QStringLiteral("Audit run not found: ") + runID);
        return;
    }
    pool_.start([self = QPointer(this), store = store_, id = *id, runID] {
        std::optional<AuditRun> run;
        QString error;
        try {
            run = store->run(id);
            if (!run) error = QStringLiteral("Audit run not found: ") + runID;
        } catch (...) {
            error = QString::fromStdString(messageOf(std::current_exception()));
        }
        QVariantMap detail;
        if (run) {
            // The entry and its map are built on the worker, leaving the GUI thread only the
            // signal to send.
            const AuditEntry entry = makeAuditEntry(*run);
            detail = {{"flowName", qtText(entry.flowName)},
                      {"run", RunDetailPresentation::runRecordMap(RunDetailPresentation::runRecord(entry))}};
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, runID, detail, error] {
                if (!self) return;
                if (error.isEmpty()) emit self->runDetailLoaded(runID, detail);
                else emit self->runDetailFailed(runID, error);
            },
            Qt::QueuedConnection);
    });
}

// Signals only real changes. Between a read and one that follows it, loading still turns false and
// then true again.
void AuditLogPageModel::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    emit loadingChanged();
}

void AuditLogPageModel::runOnPool(std::function<Outcome()> work, std::function<void(Outcome)> done) {
    // The answer goes through the application object and is dropped on the GUI thread when the
    // model went meanwhile: a worker never touches the model itself.
    pool_.start([self = QPointer(this), work = std::move(work), done = std::move(done)] {
        // Shared, so that the queued call can be copied cheaply and still move the rows out, which
        // a plain capture in a non-mutable lambda would not allow. Nothing here catches, so `work`
        // must turn its own exceptions into Outcome::error.
        auto outcome = std::make_shared<Outcome>(work());
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, outcome, done] {
                if (self) done(std::move(*outcome));
            },
            Qt::QueuedConnection);
    });
}

}  // namespace vantrel
