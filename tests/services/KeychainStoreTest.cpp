// Runs against a real Secret Service in a private D-Bus session (scripts/with-secret-service).
#include "services/KeychainStore.h"

#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <cstdlib>
#include <string>

using vantrel::KeychainStore;
using vantrel::KeychainStoreError;

namespace {

class KeychainStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Never reach the user's own keyring: only the throwaway one of the wrapper script.
        const char* inside = std::getenv("VANTREL_INSIDE_SECRET_SESSION");
        ASSERT_TRUE(inside != nullptr && std::string(inside) == "1")
            << "run this test through scripts/with-secret-service";
    }

    // A service name of its own per test, so tests never see each other's items.
    std::string uniqueService() const {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return std::string("Vantrel.Test.") + info->name();
    }
};

// Stores raw bytes under the store's schema, the way another program could have written them.
void plantItem(const std::string& service, const std::string& account, const std::string& bytes) {
    static const SecretSchema schema = {
        KeychainStore::schemaName(),
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream");
    GError* error = nullptr;
    gboolean stored = secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, "planted", value,
                                                        nullptr, &error, "service", service.c_str(), "account",
                                                        account.c_str(), nullptr);
    secret_value_unref(value);
    if (error != nullptr) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
    }
    ASSERT_TRUE(stored);
}

TEST_F(KeychainStoreTest, SetReadReplaceAndDeleteRoundTrip) {
    KeychainStore store(uniqueService());
    EXPECT_EQ(store.string("refresh-token::client"), std::nullopt);

    store.set("first-token", "refresh-token::client");
    EXPECT_EQ(store.string("refresh-token::client"), "first-token");

    // A second set replaces the value instead of failing on the existing item.
    store.set("second-tökén", "refresh-token::client");
    EXPECT_EQ(store.string("refresh-token::client"), "second-tökén");

    // A stored empty string is an empty string, not an absent item.
    store.set("", "empty");
    EXPECT_EQ(store.string("empty"), std::string());

    store.deleteItem("refresh-token::client");
    EXPECT_EQ(store.string("refresh-token::client"), std::nullopt);
    EXPECT_EQ(store.string("empty"), std::string());
}

TEST_F(KeychainStoreTest, InstancesWithTheSameServiceShareItems) {
    KeychainStore writer(uniqueService());
    KeychainStore reader(uniqueService());
    KeychainStore other(uniqueService() + ".Other");
    writer.set("shared", "account");
    EXPECT_EQ(reader.string("account"), "shared");
    EXPECT_EQ(other.string("account"), std::nullopt);
    reader.deleteItem("account");
    EXPECT_EQ(writer.string("account"), std::nullopt);
}

TEST_F(KeychainStoreTest, DefaultServiceIsTheGoogleOAuthOne) {
    KeychainStore store;
    EXPECT_EQ(store.service(), "Vantrel.GoogleOAuth");
}

TEST_F(KeychainStoreTest, DeletingWhatIsAbsentSucceeds) {
    KeychainStore store(uniqueService());
    EXPECT_NO_THROW(store.deleteItem("never-stored"));
    EXPECT_NO_THROW(store.deleteAll());
}

TEST_F(KeychainStoreTest, DeleteAllRemovesEveryAccountOfItsServiceOnly) {
    KeychainStore store(uniqueService());
    KeychainStore neighbour(uniqueService() + ".Neighbour");
    store.set("a", "refresh-token::one");
    store.set("b", "refresh-token::two");
    store.set("c", "anthropicAPIKey");
    neighbour.set("kept", "refresh-token::one");

    store.deleteAll();

    EXPECT_EQ(store.string("refresh-token::one"), std::nullopt);
    EXPECT_EQ(store.string("refresh-token::two"), std::nullopt);
    EXPECT_EQ(store.string("anthropicAPIKey"), std::nullopt);
    EXPECT_EQ(neighbour.string("refresh-token::one"), "kept");
}

TEST_F(KeychainStoreTest, ValueThatIsNotUTF8IsMalformedNotAbsent) {
    KeychainStore store(uniqueService());
    plantItem(store.service(), "broken", std::string("\xff\xfe token", 8));
    try {
        (void)store.string("broken");
        FAIL() << "expected invalidValue";
    } catch (const KeychainStoreError& error) {
        EXPECT_EQ(error.kind(), KeychainStoreError::Kind::invalidValue);
        EXPECT_STREQ(error.what(), "Data retrieved from Keychain is malformed.");
    }
    // The broken item can still be removed and replaced.
    store.set("fine", "broken");
    EXPECT_EQ(store.string("broken"), "fine");
}

}  // namespace
