#include "services/KeychainStore.h"

#include "core/base/Text.h"

// glib and libsecret stay inside this file: their headers clash with Qt's keywords.
#include <libsecret/secret.h>

#include <memory>
#include <utility>

namespace vantrel {

std::string keychainStatusDescription(std::int32_t status, std::string_view systemMessage) {
    switch (status) {
    case KeychainStatus::duplicateItem:
        return "An item with the same name already exists and couldn't be updated.";
    case KeychainStatus::userCanceled:
        return "Keychain permission prompt was cancelled.";
    case KeychainStatus::missingEntitlement:
        return "This app is missing the required Keychain entitlement.";
    case KeychainStatus::authFailed:
        return "Keychain authentication failed — an existing item's access policy may not allow this app.";
    case KeychainStatus::interactionNotAllowed:
        return "Interactive Keychain access is currently blocked. Unlock the login Keychain and retry.";
    case KeychainStatus::notAvailable:
        return "Keychain is currently unavailable.";
    default:
        if (systemMessage.empty()) return "Unknown Keychain error.";
        return std::string(systemMessage);
    }
}

KeychainStoreError::KeychainStoreError(Kind kind, std::string operation, std::int32_t status,
                                       const std::string& message)
    : std::runtime_error(message), kind_(kind), operation_(std::move(operation)), status_(status) {}

KeychainStoreError KeychainStoreError::unexpectedStatus(std::string operation, std::int32_t status,
                                                        std::string_view systemMessage) {
    std::string message = "Keychain " + operation + " failed (" + std::to_string(status) +
                          "): " + keychainStatusDescription(status, systemMessage);
    return KeychainStoreError(Kind::unexpectedStatus, std::move(operation), status, message);
}

KeychainStoreError KeychainStoreError::invalidValue() {
    return KeychainStoreError(Kind::invalidValue, {}, 0, "Data retrieved from Keychain is malformed.");
}

KeychainStoreError KeychainStoreError::unavailable(std::string operation, const std::string& message) {
    return KeychainStoreError(Kind::unexpectedStatus, std::move(operation), KeychainStatus::notAvailable, message);
}

namespace {

const SecretSchema& itemSchema() {
    static const SecretSchema schema = {
        "app.vantrel.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return schema;
}

struct GErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
struct HashTableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SecretValueDeleter {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorDeleter>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableDeleter>;
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueDeleter>;

// The table borrows the strings: they must outlive it.
AttributesPtr attributes(const std::string& service, const std::string* account) {
    AttributesPtr table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    if (account != nullptr) {
        g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account->c_str()));
    }
    return table;
}

// Puts a Secret Service failure into the store's status terms.
std::int32_t statusFor(const GError& error) {
    if (error.domain == SECRET_ERROR) {
        switch (error.code) {
        case SECRET_ERROR_IS_LOCKED: return KeychainStatus::interactionNotAllowed;
        case SECRET_ERROR_ALREADY_EXISTS: return KeychainStatus::duplicateItem;
        default: return error.code;
        }
    }
    if (error.domain == G_IO_ERROR && error.code == G_IO_ERROR_CANCELLED) return KeychainStatus::userCanceled;
    if (error.domain == G_DBUS_ERROR) {
        if (error.code == G_DBUS_ERROR_ACCESS_DENIED || error.code == G_DBUS_ERROR_AUTH_FAILED) {
            return KeychainStatus::authFailed;
        }
        // No session bus, no Secret Service on it, or it stopped answering.
        return KeychainStatus::notAvailable;
    }
    // Failures to reach the session bus at all arrive as I/O errors.
    if (error.domain == G_IO_ERROR) return KeychainStatus::notAvailable;
    // Without a session bus address GLib starts one with dbus-launch; when that is missing or
    // fails, there is no bus and so no Secret Service either.
    if (error.domain == G_SPAWN_ERROR || error.domain == G_SPAWN_EXIT_ERROR) return KeychainStatus::notAvailable;
    return error.code;
}

[[noreturn]] void throwFailure(const char* operation, const ErrorPtr& error) {
    std::int32_t status = error ? statusFor(*error) : 0;
    std::string_view message = (error && error->message != nullptr) ? error->message : "";
    throw KeychainStoreError::unexpectedStatus(operation, status, message);
}

// libsecret's password calls pass over locked items without a word: when the keyring stays locked
// (its unlock prompt dismissed or impossible), a lookup finds "nothing" and a clear "succeeds"
// with the items still there. So before absence or success is reported, the store looks again,
// locked items included and without prompting, and reports a locked match as blocked access.
void throwIfLockedItemsMatch(const char* operation, GHashTable* table) {
    GError* raw = nullptr;
    GList* items = secret_service_search_sync(nullptr, &itemSchema(), table, SECRET_SEARCH_ALL, nullptr, &raw);
    ErrorPtr error(raw);
    if (error) {
        g_list_free_full(items, g_object_unref);
        throwFailure(operation, error);
    }
    bool locked = false;
    for (GList* item = items; item != nullptr; item = item->next) {
        if (secret_item_get_locked(SECRET_ITEM(item->data))) locked = true;
    }
    g_list_free_full(items, g_object_unref);
    if (locked) throw KeychainStoreError::unexpectedStatus(operation, KeychainStatus::interactionNotAllowed);
}

}  // namespace

KeychainStore::KeychainStore(std::string service) : service_(std::move(service)) {}

const char* KeychainStore::schemaName() noexcept { return itemSchema().name; }

void KeychainStore::set(const std::string& value, const std::string& account) {
    AttributesPtr table = attributes(service_, &account);
    SecretValuePtr secret(secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
    const std::string label = service_ + " " + account;
    GError* raw = nullptr;
    // The Secret Service replaces an item with the same attributes in one step, so a refused store
    // leaves the old value in place.
    gboolean stored = secret_password_storev_binary_sync(&itemSchema(), table.get(), SECRET_COLLECTION_DEFAULT,
                                                         label.c_str(), secret.get(), nullptr, &raw);
    ErrorPtr error(raw);
    if (!stored || error) throwFailure("add", error);
}

std::optional<std::string> KeychainStore::string(const std::string& account) {
    AttributesPtr table = attributes(service_, &account);
    GError* raw = nullptr;
    SecretValuePtr secret(secret_password_lookupv_binary_sync(&itemSchema(), table.get(), nullptr, &raw));
    ErrorPtr error(raw);
    if (error) throwFailure("read", error);
    if (!secret) {
        throwIfLockedItemsMatch("read", table.get());
        return std::nullopt;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(secret.get(), &length);
    if (bytes == nullptr && length != 0) throw KeychainStoreError::invalidValue();
    std::string text(bytes == nullptr ? "" : bytes, length);
    if (!Text::isValidUTF8(text)) throw KeychainStoreError::invalidValue();
    return text;
}

void KeychainStore::deleteItem(const std::string& account) {
    AttributesPtr table = attributes(service_, &account);
    GError* raw = nullptr;
    secret_password_clearv_sync(&itemSchema(), table.get(), nullptr, &raw);
    ErrorPtr error(raw);
    if (error) throwFailure("delete", error);
    throwIfLockedItemsMatch("delete", table.get());
}

void KeychainStore::deleteAll() {
    AttributesPtr table = attributes(service_, nullptr);
    GError* raw = nullptr;
    secret_password_clearv_sync(&itemSchema(), table.get(), nullptr, &raw);
    ErrorPtr error(raw);
    if (error) throwFailure("clear", error);
    throwIfLockedItemsMatch("clear", table.get());
}

}  // namespace vantrel
