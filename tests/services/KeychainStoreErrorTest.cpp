#include "services/KeychainStore.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

using vantrel::KeychainStore;
using vantrel::KeychainStoreError;

namespace {

TEST(KeychainStoreErrorTest, MessagesNameTheOperationStatusAndCause) {
    struct Case {
        const char* operation;
        std::int32_t status;
        const char* systemMessage;
        const char* expected;
    };
    const Case cases[] = {
        {"add", -25293, "",
         "Keychain add failed (-25293): Keychain authentication failed — an existing item's access policy may not allow this app."},
        {"update", -25299, "", "Keychain update failed (-25299): An item with the same name already exists and couldn't be updated."},
        {"read", -128, "ignored", "Keychain read failed (-128): Keychain permission prompt was cancelled."},
        {"delete", -34018, "", "Keychain delete failed (-34018): This app is missing the required Keychain entitlement."},
        {"clear", -25308, "",
         "Keychain clear failed (-25308): Interactive Keychain access is currently blocked. Unlock the login Keychain and retry."},
        {"read", -25291, "", "Keychain read failed (-25291): Keychain is currently unavailable."},
        {"add", 3, "No such secret item at path", "Keychain add failed (3): No such secret item at path"},
        {"add", 42, "", "Keychain add failed (42): Unknown Keychain error."},
    };
    for (const Case& c : cases) {
        KeychainStoreError error = KeychainStoreError::unexpectedStatus(c.operation, c.status, c.systemMessage);
        EXPECT_EQ(error.kind(), KeychainStoreError::Kind::unexpectedStatus);
        EXPECT_EQ(error.operation(), c.operation);
        EXPECT_EQ(error.status(), c.status);
        EXPECT_STREQ(error.what(), c.expected);
    }
    EXPECT_STREQ(KeychainStoreError::invalidValue().what(), "Data retrieved from Keychain is malformed.");
}

// Without a Secret Service every operation fails as unavailable; nothing falls back to a file.
TEST(KeychainStoreErrorTest, NoSecretServiceMeansUnavailable) {
    vantrel::testing::TempDir dir;
    // A session bus address that leads nowhere keeps this process away from any real keyring.
    const std::string address = "unix:path=" + (dir / "no-bus").string();
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    unsetenv("DISPLAY");

    KeychainStore store("Vantrel.Test.Unavailable");
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"add", [&] { store.set("token", "account"); }},
        {"read", [&] { (void)store.string("account"); }},
        {"delete", [&] { store.deleteItem("account"); }},
        {"clear", [&] { store.deleteAll(); }},
    };
    for (const auto& [word, operation] : operations) {
        try {
            operation();
            ADD_FAILURE() << word << " succeeded without a Secret Service";
        } catch (const KeychainStoreError& error) {
            EXPECT_EQ(error.status(), -25291) << word << ": " << error.what();
            EXPECT_EQ(std::string(error.what()),
                      std::string("Keychain ") + word + " failed (-25291): Keychain is currently unavailable.");
        }
    }
}

}  // namespace
