#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QVariant>
#include <QVariantMap>

namespace vantrel {

// A list model whose rows carry a stable key. `replaceRows` applies a rebuilt list as the smallest
// run of removals, moves, insertions and per-row changes it finds, so the views keep their
// delegates, selection, focus and scroll position; only the very first fill is a reset. Rows with a
// key already seen earlier in the list are dropped (the first one stays).
//
// A subclass names its roles and says how to key a row and read one role of it.
template <class Row>
class KeyedListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
        return roleData(rows_[static_cast<std::size_t>(index.row())], role);
    }

    // Every role of one row by its role name, for views that read a whole row at once; empty for
    // a row that does not exist.
    QVariantMap rowMap(int row) const {
        QVariantMap map;
        if (row < 0 || row >= rowCount()) return map;
        const auto names = roleNames();
        for (auto it = names.cbegin(); it != names.cend(); ++it) {
            map.insert(QString::fromUtf8(it.value()), roleData(rows_[static_cast<std::size_t>(row)], it.key()));
        }
        return map;
    }

    const std::vector<Row>& rows() const { return rows_; }

    // The row index of the key, or -1.
    int indexOfKey(const std::string& key) const {
        for (std::size_t row = 0; row < rows_.size(); ++row) {
            if (keyOf(rows_[row]) == key) return static_cast<int>(row);
        }
        return -1;
    }

    const Row* find(const std::string& key) const {
        const int row = indexOfKey(key);
        return row < 0 ? nullptr : &rows_[static_cast<std::size_t>(row)];
    }

    // Brings the model to `next` and returns whether anything changed.
    bool replaceRows(std::vector<Row> next) {
        dropRepeatedKeys(next);
        if (!filled_) {
            filled_ = true;
            if (next.empty()) return false;
            beginResetModel();
            rows_ = std::move(next);
            endResetModel();
            return true;
        }
        bool changed = removeRowsNotIn(next);
        std::unordered_set<std::string> present;
        present.reserve(rows_.size());
        for (const auto& row : rows_) present.insert(keyOf(row));
        for (std::size_t target = 0; target < next.size(); ++target) {
            const std::string key = keyOf(next[target]);
            if (target < rows_.size() && keyOf(rows_[target]) == key) {
                changed |= updateRow(target, std::move(next[target]));
                continue;
            }
            if (present.count(key) == 0) {
                const int at = static_cast<int>(target);
                beginInsertRows(QModelIndex(), at, at);
                rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(target), std::move(next[target]));
                endInsertRows();
                present.insert(key);
                changed = true;
                continue;
            }
            // The row is further down: bring it up to its place, then compare it.
            std::size_t from = target + 1;
            while (keyOf(rows_[from]) != key) ++from;
            beginMoveRows(QModelIndex(), static_cast<int>(from), static_cast<int>(from), QModelIndex(),
                          static_cast<int>(target));
            auto moving = std::move(rows_[from]);
            rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(from));
            rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(target), std::move(moving));
            endMoveRows();
            updateRow(target, std::move(next[target]));
            changed = true;
        }
        return changed;
    }

    // Appends the rows whose keys the model does not hold yet, in one insertion; returns whether any
    // was appended.
    bool appendRows(std::vector<Row> more) {
        std::unordered_set<std::string> present;
        present.reserve(rows_.size() + more.size());
        for (const auto& row : rows_) present.insert(keyOf(row));
        more.erase(std::remove_if(more.begin(), more.end(),
                                  [&](const Row& row) { return !present.insert(keyOf(row)).second; }),
                   more.end());
        filled_ = true;
        if (more.empty()) return false;
        const int first = rowCount();
        beginInsertRows(QModelIndex(), first, first + static_cast<int>(more.size()) - 1);
        rows_.insert(rows_.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        endInsertRows();
        return true;
    }

    // Replaces or appends the row with the key of `row`; returns whether anything changed.
    bool upsertRow(Row row) {
        const int at = indexOfKey(keyOf(row));
        filled_ = true;
        if (at >= 0) return updateRow(static_cast<std::size_t>(at), std::move(row));
        const int end = rowCount();
        beginInsertRows(QModelIndex(), end, end);
        rows_.push_back(std::move(row));
        endInsertRows();
        return true;
    }

    // Removes the row with the key; returns whether there was one.
    bool removeKey(const std::string& key) {
        const int at = indexOfKey(key);
        if (at < 0) return false;
        beginRemoveRows(QModelIndex(), at, at);
        rows_.erase(rows_.begin() + at);
        endRemoveRows();
        return true;
    }

protected:
    virtual std::string keyOf(const Row& row) const = 0;
    virtual QVariant roleData(const Row& row, int role) const = 0;
    // Whether a rebuilt row shows exactly what the current one shows (no dataChanged then).
    // Rows without == must override it.
    virtual bool sameRow(const Row& current, const Row& next) const {
        if constexpr (std::equality_comparable<Row>) {
            return current == next;
        } else {
            return false;
        }
    }

private:
    void dropRepeatedKeys(std::vector<Row>& next) const {
        std::unordered_set<std::string> seen;
        seen.reserve(next.size());
        next.erase(std::remove_if(next.begin(), next.end(), [&](const Row& row) { return !seen.insert(keyOf(row)).second; }),
                   next.end());
    }

    // Removes, from the end, every run of rows whose key `next` lacks.
    bool removeRowsNotIn(const std::vector<Row>& next) {
        std::unordered_set<std::string> wanted;
        wanted.reserve(next.size());
        for (const auto& row : next) wanted.insert(keyOf(row));
        bool removed = false;
        std::size_t end = rows_.size();
        while (end > 0) {
            if (wanted.count(keyOf(rows_[end - 1])) != 0) {
                --end;
                continue;
            }
            std::size_t first = end - 1;
            while (first > 0 && wanted.count(keyOf(rows_[first - 1])) == 0) --first;
            beginRemoveRows(QModelIndex(), static_cast<int>(first), static_cast<int>(end - 1));
            rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(first), rows_.begin() + static_cast<std::ptrdiff_t>(end));
            endRemoveRows();
            removed = true;
            end = first;
        }
        return removed;
    }

    bool updateRow(std::size_t row, Row value) {
        if (sameRow(rows_[row], value)) return false;
        rows_[row] = std::move(value);
        const QModelIndex changedIndex = index(static_cast<int>(row));
        emit dataChanged(changedIndex, changedIndex);
        return true;
    }

    std::vector<Row> rows_;
    bool filled_ = false;
};

}  // namespace vantrel
