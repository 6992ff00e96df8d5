#pragma once

// The dashboard store over the test services, with a hook to replace some of them before it is
// built, a login item that records what it is asked, and a way to let every worker chain of the
// store run to its end.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <optional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QtTest/QtTest>

#include "dashboard/store/DashboardStore.h"
#include "environment/AppSettingsStore.h"
#include "environment/LoginItem.h"
#include "support/DashboardTestServices.h"
#include "support/StateTimeout.h"

namespace vantrel::testing {

// A login item that only remembers whether it is registered, and every call made to it.
class RecordingLoginItem final : public LoginItemService {
public:
    explicit RecordingLoginItem(bool registered) : registered_(registered) {}

    LoginItemStatus status() const override {
        std::lock_guard lock(mutex_);
        calls_.push_back("status");
        return registered_ ? LoginItemStatus::enabled : LoginItemStatus::notRegistered;
    }
    void registerItem() override { change("register", true); }
    void unregisterItem() override { change("unregister", false); }

    // Later register and unregister calls throw this text.
    void refuse(std::string message) {
        std::lock_guard lock(mutex_);
        refusal_ = std::move(message);
    }
    bool registered() const {
        std::lock_guard lock(mutex_);
        return registered_;
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void change(const char* call, bool registered) {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
        if (!refusal_.empty()) throw std::runtime_error(refusal_);
        registered_ = registered;
    }

    mutable std::mutex mutex_;
    bool registered_;
    std::string refusal_;
    mutable std::vector<std::string> calls_;
};

// Secrets in memory whose writes can be held at a gate: a held write waits until the gate opens
// or, when one is given, until its limit passes. Reads and deletions are never held.
class HoldableSecretStore final : public SecretStoring {
public:
    explicit HoldableSecretStore(std::shared_ptr<InMemorySecretStore> inner) : inner_(std::move(inner)) {}

    void hold(std::optional<std::chrono::milliseconds> limit = std::nullopt) {
        std::lock_guard lock(mutex_);
        held_ = true;
        limit_ = limit;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    // Writes that have reached the gate so far.
    int writesAtGate() const {
        std::lock_guard lock(mutex_);
        return writesAtGate_;
    }

    void set(const std::string& value, const std::string& account) override {
        {
            std::unique_lock lock(mutex_);
            if (held_) {
                ++writesAtGate_;
                const auto open = [this] { return !held_; };
                if (limit_) {
                    changed_.wait_for(lock, *limit_, open);
                } else {
                    changed_.wait(lock, open);
                }
            }
        }
        inner_->set(value, account);
    }
    std::optional<std::string> string(const std::string& account) override { return inner_->string(account); }
    void deleteItem(const std::string& account) override { inner_->deleteItem(account); }

private:
    std::shared_ptr<InMemorySecretStore> inner_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    std::optional<std::chrono::milliseconds> limit_;
    int writesAtGate_ = 0;
};

// An http address on 127.0.0.1 where nothing listens (a port just taken and given back).
inline std::string closedLoopbackURL() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

class StoreFixture {
public:
    // Writes the settings file (and their secrets) before the store is built.
    void writeSettings(const AppSettings& settings) {
        AppSettingsStore(environment.secrets, BuiltInGoogleClient{}).save(settings);
    }

    // Builds the store, waits for its bootstrap, and (when it loaded) lets the start-up
    // diagnostics and the checks they start run to their end.
    DashboardStore& makeStore() {
        DashboardServices services = environment.services();
        services.loginItemService = loginItem;
        if (adjust) adjust(services);
        store = std::make_unique<DashboardStore>(std::move(services));
        if (created) created(*store);
        QSignalSpy finished(store.get(), &DashboardStore::bootstrapFinished);
        if (!finished.wait(vantrel::testing::kStateTimeoutMs)) qFatal("The store's bootstrap did not finish");
        settle();
        return *store;
    }

    // Runs the store's worker chains (worker, GUI, worker, ...) to their end: no chain is longer
    // than a few hops. Long waits (a sign-in at the browser) must be ended first.
    void settle() {
        for (int round = 0; round < 8; ++round) {
            if (!store->waitForWorkers(30'000)) qFatal("The store's workers did not finish");
            QCoreApplication::sendPostedEvents();
        }
    }

    DashboardTestEnvironment environment;
    std::shared_ptr<RecordingLoginItem> loginItem = std::make_shared<RecordingLoginItem>(true);
    // Replaces services before the store is built.
    std::function<void(DashboardServices&)> adjust;
    // Runs once the store is built, before its bootstrap has run (to connect to its signals).
    std::function<void(DashboardStore&)> created;
    // Last, so the store goes first.
    std::unique_ptr<DashboardStore> store;
};

}  // namespace vantrel::testing
