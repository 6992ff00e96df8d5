/*
 * Checks an in-memory store that mimics the Keychain's answers: what it returns, the log it keeps
 * of calls, and how an injected error makes a chosen operation throw. Each test builds its own
 * store, so no items or failures carry over.
 */
#include "services/InMemorySecretStore.h"

#include <gtest/gtest.h>

using vantrel::InMemorySecretStore;
using vantrel::KeychainStoreError;

namespace {

TEST(InMemorySecretStoreTest, AnswersLikeTheKeychainAndRecordsCalls) {
    InMemorySecretStore store;
    EXPECT_EQ(store.string("a"), std::nullopt);
    store.set("1", "a");
    store.set("", "b");
    store.set("2", "a");
    EXPECT_EQ(store.string("a"), "2");
    EXPECT_EQ(store.string("b"), std::string());
    store.deleteItem("missing");
    store.deleteAll();
    EXPECT_TRUE(store.items().empty());
    // Reads are logged like writes, in call order and by account name without the value; items()
    // adds no entry.
    EXPECT_EQ(store.calls(), (std::vector<std::string>{"read a", "set a", "set b", "set a", "read a", "read b",
                                                       "delete missing", "deleteAll"}));
}

TEST(InMemorySecretStoreTest, RefusedOperationChangesNothing) {
    InMemorySecretStore store;
    store.set("old", "a");
    store.setFailure(InMemorySecretStore::Operation::set, KeychainStoreError::unexpectedStatus("add", -25293));
    EXPECT_THROW(store.set("new", "a"), KeychainStoreError);
    EXPECT_EQ(store.items().at("a"), "old");

    store.setFailure(InMemorySecretStore::Operation::deleteAll, KeychainStoreError::unexpectedStatus("clear", -25308));
    EXPECT_THROW(store.deleteAll(), KeychainStoreError);
    EXPECT_EQ(store.items().size(), 1u);

    // With nullopt no failure applies to set, so the call that threw above now replaces "old".
    store.setFailure(InMemorySecretStore::Operation::set, std::nullopt);
    store.set("new", "a");
    EXPECT_EQ(store.items().at("a"), "new");
}

}  // namespace
