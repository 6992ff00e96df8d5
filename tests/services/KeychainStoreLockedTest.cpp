// Runs against a real Secret Service in a private D-Bus session (scripts/with-secret-service). It
// locks that session's keyring, which nothing can unlock again without a prompt, so it has a test
// program (and a keyring) of its own.
#include "services/KeychainStore.h"

#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <cstdlib>
#include <functional>
#include <string>

using vantrel::KeychainStore;
using vantrel::KeychainStoreError;

namespace {

void lockDefaultCollection() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_NE(service, nullptr) << (error ? error->message : "");
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(collection, nullptr) << (error ? error->message : "");
    GList* objects = g_list_append(nullptr, collection);
    gint locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(service);
    ASSERT_EQ(error, nullptr) << error->message;
    ASSERT_EQ(locked, 1);
}

// A locked keyring hides its items from libsecret's password calls; the store must not take that
// for "no token" or report a deletion that did not happen.
TEST(KeychainStoreLockedTest, LockedItemsAreBlockedAccessNotAbsence) {
    const char* inside = std::getenv("VANTREL_INSIDE_SECRET_SESSION");
    ASSERT_TRUE(inside != nullptr && std::string(inside) == "1") << "run this test through scripts/with-secret-service";

    KeychainStore store("Vantrel.Test.Locked");
    store.set("refresh-token-value", "refresh-token::client");
    store.set("other", "refresh-token::other");
    lockDefaultCollection();

    const std::string blocked = " failed (-25308): Interactive Keychain access is currently blocked. Unlock the login Keychain and retry.";
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"read", [&] { (void)store.string("refresh-token::client"); }},
        {"delete", [&] { store.deleteItem("refresh-token::client"); }},
        {"clear", [&] { store.deleteAll(); }},
    };
    for (const auto& [word, operation] : operations) {
        try {
            operation();
            ADD_FAILURE() << word << " succeeded on a locked keyring";
        } catch (const KeychainStoreError& error) {
            EXPECT_EQ(error.status(), -25308) << word;
            EXPECT_EQ(std::string(error.what()), std::string("Keychain ") + word + blocked);
        }
    }

    // Accounts without any item are still plainly absent.
    EXPECT_EQ(store.string("never-stored"), std::nullopt);
    EXPECT_NO_THROW(store.deleteItem("never-stored"));
    EXPECT_NO_THROW(KeychainStore("Vantrel.Test.Locked.Empty").deleteAll());
}

}  // namespace
