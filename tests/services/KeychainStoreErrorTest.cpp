/*
 * Checks how Keychain errors are worded and what a store reports when no Secret Service can be
 * reached. The first test builds errors directly from a table of statuses. The second changes this
 * process's environment so that no bus is reachable, then runs each store operation and compares
 * the thrown error with the same wording. The environment has to be in place before the store is
 * built and used.
 */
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
    // The status picks the sentence. A status with its own sentence keeps it even when a system
    // message is given: -128 drops "ignored". Otherwise the system message is used, as for 3, and
    // when that is empty the unknown-error text, as for 42.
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

// Without a Secret Service every operation fails as unavailable, however the bus could not be
// reached; nothing falls back to a file.
TEST(KeychainStoreErrorTest, NoSecretServiceMeansUnavailable) {
    vantrel::testing::TempDir dir;
    // An empty runtime folder and an empty PATH keep this process away from any real bus or keyring.
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    setenv("PATH", dir.path().c_str(), 1);
    // Declared outside the table because the first case keeps a pointer into this string.
    const std::string nowhere = "unix:path=" + (dir / "no-bus").string();
    struct Case {
        const char* name;
        const char* busAddress;  // null: none set
        const char* display;     // null: none set
    };
    const Case cases[] = {
        {"a bus address that leads nowhere", nowhere.c_str(), nullptr},
        // GLib would start a bus with dbus-launch, which needs a display
        {"no bus address and no display", nullptr, nullptr},
        // and then fails to find dbus-launch
        {"no bus address and no dbus-launch", nullptr, ":99"},
    };
    for (const Case& c : cases) {
        // The environment belongs to the whole process, so each case sets or unsets both
        // variables; otherwise the first case's address would still apply in the second.
        if (c.busAddress) setenv("DBUS_SESSION_BUS_ADDRESS", c.busAddress, 1);
        else unsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (c.display) setenv("DISPLAY", c.display, 1);
        else unsetenv("DISPLAY");

        KeychainStore store("Vantrel.Test.Unavailable");
        // Each word is the operation name expected in the message, which differs from the method
        // name: set reports "add" here and deleteAll reports "clear".
        const std::pair<const char*, std::function<void()>> operations[] = {
            {"add", [&] { store.set("token", "account"); }},
            {"read", [&] { (void)store.string("account"); }},
            {"delete", [&] { store.deleteItem("account"); }},
            {"clear", [&] { store.deleteAll(); }},
        };
        for (const auto& [word, operation] : operations) {
            try {
                operation();
                // Records the failure without leaving the test, so the remaining operations and
                // cases still run.
                ADD_FAILURE() << word << " succeeded without a Secret Service: " << c.name;
            } catch (const KeychainStoreError& error) {
                EXPECT_TRUE(error.isUnavailable()) << c.name << ", " << word << ": " << error.what();
                // The word is built into the expected text, so "read" must give "Keychain read
                // failed (-25291): ...".
                EXPECT_EQ(std::string(error.what()),
                          std::string("Keychain ") + word + " failed (-25291): Keychain is currently unavailable.")
                    << c.name;
            }
        }
    }
}

}  // namespace
