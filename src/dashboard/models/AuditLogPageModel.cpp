#include "dashboard/models/AuditLogPageModel.h"

#include <exception>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include "dashboard/presentation/QtText.h"
#include "dashboard/presentation/RunDetailPresentation.h"
#include "dashboard/store/DashboardStoreModels.h"

namespace vantrel {

namespace {

std::string messageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "Reading the audit log failed.";
    }
}

std::vector<AuditEntry> entriesOf(const std::vector<AuditRunListing>& listings) {
    std::vector<AuditEntry> entries;
    entries.reserve(listings.size());
    for (const AuditRunListing& listing : listings) entries.push_back(makeAuditEntry(listing.run));
    return entries;
}

}  // namespace

AuditLogPageModel::AuditLogPageModel(std::shared_ptr<AuditLogStore> store, QThreadPool& pool, QObject* parent)
    : KeyedListModel(parent), store_(std::move(store)), pool_(pool) {}

QHash<int, QByteArray> AuditLogPageModel::roleNames() const { return auditEntryRoleNames(); }

QVariant AuditLogPageModel::roleData(const AuditEntry& entry, int role) const { return auditEntryRoleData(entry, role); }

void AuditLogPageModel::fetchNextPage() {
    started_ = true;
    if (busy_ || !hasMore_) return;
    start(Read::nextPage);
}

void AuditLogPageModel::refresh() {
    started_ = true;
    if (busy_) {
        refreshPending_ = true;
        return;
    }
    start(Read::refresh);
}

bool AuditLogPageModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && hasMore_ && !busy_;
}

void AuditLogPageModel::fetchMore(const QModelIndex& parent) {
    if (!parent.isValid()) fetchNextPage();
}

void AuditLogPageModel::start(Read read) {
    setBusy(true);
    // What to read is settled here, on the GUI thread, from the rows held now.
    std::optional<AuditRunKey> after;
    std::optional<AuditRunKey> through;
    std::size_t limit = kPageSize;
    if (read == Read::nextPage) {
        after = lastKey_;
    } else if (lastKey_ && hasMore_) {
        through = lastKey_;
        limit = 0;
    } else if (lastKey_) {
        // Every row was held: read them all again, and a page more of room.
        limit = static_cast<std::size_t>(rowCount()) + kPageSize;
    }
    runOnPool(
        [store = store_, after, through, limit] {
            Outcome outcome;
            try {
                outcome.listings = through ? store->runsThrough(*through) : store->runPage(after, limit);
            } catch (...) {
                outcome.error = messageOf(std::current_exception());
            }
            return outcome;
        },
        [this, read, limit](Outcome outcome) { apply(read, limit, std::move(outcome)); });
}

void AuditLogPageModel::apply(Read read, std::size_t limit, Outcome outcome) {
    const int before = rowCount();
    if (!outcome.error.empty()) {
        // No retry loop: a refresh later reads everything held again and finds out.
        setHasMore(false);
        emit failed(QString::fromStdString(outcome.error));
    } else if (read == Read::nextPage) {
        if (!outcome.listings.empty()) lastKey_ = outcome.listings.back().key;
        setHasMore(outcome.listings.size() == limit);
        appendRows(entriesOf(outcome.listings));
    } else {
        lastKey_ = outcome.listings.empty() ? std::nullopt : std::optional(outcome.listings.back().key);
        if (limit != 0 || !lastKey_) setHasMore(limit == 0 || outcome.listings.size() == limit);
        replaceRows(entriesOf(outcome.listings));
    }
    if (rowCount() != before) emit countChanged();
    if (!loaded_ && outcome.error.empty()) {
        loaded_ = true;
        emit loadedChanged();
    }
    setBusy(false);
    if (refreshPending_) {
        refreshPending_ = false;
        start(Read::refresh);
    }
}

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

void AuditLogPageModel::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    emit loadingChanged();
}

void AuditLogPageModel::setHasMore(bool hasMore) {
    if (hasMore_ == hasMore) return;
    hasMore_ = hasMore;
    emit hasMoreChanged();
}

void AuditLogPageModel::runOnPool(std::function<Outcome()> work, std::function<void(Outcome)> done) {
    // The answer goes through the application object and is dropped on the GUI thread when the
    // model went meanwhile: a worker never touches the model itself.
    pool_.start([self = QPointer(this), work = std::move(work), done = std::move(done)] {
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
