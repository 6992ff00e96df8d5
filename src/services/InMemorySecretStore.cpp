/*
 * Each secret operation takes the lock, passes through record(), and only then touches the map, so
 * a configured failure leaves the contents as they were.
 */
#include "services/InMemorySecretStore.h"

namespace vantrel {

// The caller must already hold mutex_, which is not recursive, so this must not lock it again.
void InMemorySecretStore::record(Operation operation, const std::string& entry) {
    // Logged before the failure check, so a refused call still shows up in calls().
    calls_.push_back(entry);
    auto failure = failures_.find(operation);
    if (failure != failures_.end()) throw failure->second;
}

void InMemorySecretStore::set(const std::string& value, const std::string& account) {
    std::lock_guard lock(mutex_);
    record(Operation::set, "set " + account);
    items_[account] = value;
}

std::optional<std::string> InMemorySecretStore::string(const std::string& account) {
    std::lock_guard lock(mutex_);
    record(Operation::read, "read " + account);
    auto item = items_.find(account);
    if (item == items_.end()) return std::nullopt;
    return item->second;
}

void InMemorySecretStore::deleteItem(const std::string& account) {
    std::lock_guard lock(mutex_);
    record(Operation::deleteItem, "delete " + account);
    // Erasing an absent account does nothing, so that case succeeds.
    items_.erase(account);
}

void InMemorySecretStore::deleteAll() {
    std::lock_guard lock(mutex_);
    record(Operation::deleteAll, "deleteAll");
    items_.clear();
}

void InMemorySecretStore::setFailure(Operation operation, std::optional<KeychainStoreError> error) {
    std::lock_guard lock(mutex_);
    // emplace keeps an existing entry, so without this erase a second error for the same operation
    // would be ignored.
    failures_.erase(operation);
    if (error) failures_.emplace(operation, *error);
}

std::vector<std::string> InMemorySecretStore::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::map<std::string, std::string> InMemorySecretStore::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

}  // namespace vantrel
