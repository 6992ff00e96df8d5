#pragma once

// The start-up checks of a store, for the screen tests that set what those checks publish.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "dashboard/store/DashboardStore.h"
#include "main/ScreenTestSupport.h"

namespace vantrel::testing {

// At the end of its first load the store reads the runtimes' and the local LLM's status, then
// checks the local server's model list and the API key. Each answer replaces the state it is about
// whenever it comes: on a loaded machine a test that set the model list, a connection status, the
// local LLM's or the runtimes' state too early would see its own values replaced, or a button
// closed while a check runs. Watched from the store's construction, before its load can end.
class StartupChecks {
public:
    explicit StartupChecks(DashboardStore& store)
        : store_(store),
          loaded_(&store, &DashboardStore::bootstrapFinished),
          published_(&store, &DashboardStore::startupDiagnosticsFinished) {}

    // Whether every start-up check has answered (none run after a load that failed) within the
    // time. A store told to start the local server at launch checks it only after the start, which
    // shows nothing when it fails: the tests leave that setting off.
    bool waitUntilAnswered(int timeoutMs = kStateTimeoutMs) {
        if (store_.appSettings().startOllamaOnLaunch) {
            ADD_FAILURE() << "The start-up checks cannot be waited for while the local server starts at launch";
            return false;
        }
        return waitUntil([this] { return answered(); }, timeoutMs);
    }

private:
    bool answered() const {
        if (!loaded_.isEmpty() && !loaded_.front().front().toBool()) return true;
        return !published_.isEmpty() && !isChecking(store_.ollamaConnectionStatus()) &&
               !isChecking(store_.anthropicConnectionStatus());
    }
    static bool isChecking(const OllamaConnectionStatus& status) {
        return status.state() == OllamaConnectionStatus::State::checking;
    }

    DashboardStore& store_;
    QSignalSpy loaded_;
    QSignalSpy published_;
};

}  // namespace vantrel::testing
