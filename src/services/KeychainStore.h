#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantrel {

// The Secret Service "service" attribute under which Vantrel keeps its secrets: the Google refresh
// tokens (one per OAuth client ID) and the secrets that the settings file leaves empty.
inline constexpr std::string_view kKeychainService = "Vantrel.GoogleOAuth";

// Status codes of the secret store. Failures of the Secret Service are mapped onto these so that
// every error reads the same whatever the back end.
namespace KeychainStatus {
inline constexpr std::int32_t success = 0;
inline constexpr std::int32_t userCanceled = -128;
inline constexpr std::int32_t notAvailable = -25291;
inline constexpr std::int32_t authFailed = -25293;
inline constexpr std::int32_t duplicateItem = -25299;
inline constexpr std::int32_t itemNotFound = -25300;
inline constexpr std::int32_t interactionNotAllowed = -25308;
inline constexpr std::int32_t missingEntitlement = -34018;
}  // namespace KeychainStatus

// The user-facing description of a status. `systemMessage` is what the secret back end said about a
// status outside the known ones; without it such a status reads "Unknown Keychain error.".
std::string keychainStatusDescription(std::int32_t status, std::string_view systemMessage = {});

class KeychainStoreError : public std::runtime_error {
public:
    enum class Kind { unexpectedStatus, invalidValue };

    // `operation` is one of "add", "update", "read", "delete", "clear".
    static KeychainStoreError unexpectedStatus(std::string operation, std::int32_t status,
                                               std::string_view systemMessage = {});
    static KeychainStoreError invalidValue();
    // No Secret Service could be reached at all; `message` begins with the status's description
    // and says what the failure affects.
    static KeychainStoreError unavailable(std::string operation, const std::string& message);

    // True when the failure is that no Secret Service could be reached (no session bus, no
    // provider on it), as opposed to one that answered and refused.
    bool isUnavailable() const noexcept {
        return kind_ == Kind::unexpectedStatus && status_ == KeychainStatus::notAvailable;
    }

    Kind kind() const noexcept { return kind_; }
    const std::string& operation() const noexcept { return operation_; }
    std::int32_t status() const noexcept { return status_; }
    static const char* typeName() noexcept { return "KeychainStoreError"; }

private:
    KeychainStoreError(Kind kind, std::string operation, std::int32_t status, const std::string& message);

    Kind kind_;
    std::string operation_;
    std::int32_t status_;
};

// A secret string per account name. Implementations throw KeychainStoreError.
class SecretStoring {
public:
    virtual ~SecretStoring() = default;
    // Creates the secret for `account` or replaces its value.
    virtual void set(const std::string& value, const std::string& account) = 0;
    // The stored value, or nothing when `account` has no secret. An empty value comes back empty.
    virtual std::optional<std::string> string(const std::string& account) = 0;
    // Removes the secret of `account`; an absent one is success.
    virtual void deleteItem(const std::string& account) = 0;
};

// What the Google OAuth client needs of the store.
class GoogleOAuthRefreshTokenStoring {
public:
    virtual ~GoogleOAuthRefreshTokenStoring() = default;
    virtual void set(const std::string& value, const std::string& account) = 0;
    virtual std::optional<std::string> string(const std::string& account) = 0;
    virtual void deleteItem(const std::string& account) = 0;
};

// What the local data reset needs of the store.
class LocalDataResetKeychainDeleting {
public:
    virtual ~LocalDataResetKeychainDeleting() = default;
    virtual void deleteItem(const std::string& account) = 0;
    // Removes every secret of the store's service, whatever its account.
    virtual void deleteAll() = 0;
};

// Secrets kept as items of the desktop's Secret Service (GNOME Keyring, KWallet), in its default
// collection, with the attributes "service" and "account". There is no fallback to a file: when no
// Secret Service answers, every operation fails with "Keychain is currently unavailable.".
// Operations are synchronous and may block (a locked keyring can show an unlock prompt), so call
// them off the UI thread. Instances with the same service see the same items.
class KeychainStore final : public SecretStoring,
                            public GoogleOAuthRefreshTokenStoring,
                            public LocalDataResetKeychainDeleting {
public:
    explicit KeychainStore(std::string service = std::string(kKeychainService));

    const std::string& service() const noexcept { return service_; }

    void set(const std::string& value, const std::string& account) override;
    std::optional<std::string> string(const std::string& account) override;
    void deleteItem(const std::string& account) override;
    void deleteAll() override;

    // The schema name that the items carry; exposed for tests that plant items of their own.
    static const char* schemaName() noexcept;

private:
    std::string service_;
};

}  // namespace vantrel
