#pragma once

#include "services/KeychainStore.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// A secret store that lives only in memory, for tests of the code that keeps secrets. It answers
// like the keychain store, records every call in order, and can be told to refuse an operation.
// Safe to use from several threads.
class InMemorySecretStore final : public SecretStoring,
                                  public GoogleOAuthRefreshTokenStoring,
                                  public LocalDataResetKeychainDeleting {
public:
    enum class Operation { set, read, deleteItem, deleteAll };

    void set(const std::string& value, const std::string& account) override;
    std::optional<std::string> string(const std::string& account) override;
    void deleteItem(const std::string& account) override;
    void deleteAll() override;

    // Makes every later call of `operation` throw `error` (nothing changes) until cleared with nullopt.
    void setFailure(Operation operation, std::optional<KeychainStoreError> error);

    // The calls so far, in order, as "set <account>", "read <account>", "delete <account>" and
    // "deleteAll"; values are never recorded.
    std::vector<std::string> calls() const;
    // The current contents, account to value.
    std::map<std::string, std::string> items() const;

private:
    void record(Operation operation, const std::string& entry);

    mutable std::mutex mutex_;
    std::map<std::string, std::string> items_;
    std::map<Operation, KeychainStoreError> failures_;
    std::vector<std::string> calls_;
};

}  // namespace vantrel
