// Deleting all local data and starting again as on a first start.

#include <memory>
#include <set>
#include <string>

#include "dashboard/store/DashboardStore.h"
#include "environment/LocalDataResetService.h"
#include "runtime/RunCoordinator.h"

namespace vantrel {

void DashboardStore::resetLocalData() {
    const std::string clientID = appSettings_.googleAccount.clientID;
    setResettingLocalData(true);
    setLastErrorMessage(std::nullopt);
    setSelection(SidebarSelection::settings());

    // Every run stops, those whose start has not reported yet included; a stopped run records
    // nothing, so no old run lands in the fresh audit log. The reset does not wait for them.
    std::set<std::string> liveFlows;
    for (const auto& session : runSessions()) liveFlows.insert(session.flowID);
    for (const auto& started : startsHandedOver_) liveFlows.insert(started.first);
    for (const auto& flowID : liveFlows) {
        runCoordinatorCall(flowID, [coordinator = runCoordinator(), flowID] { coordinator->cancel(flowID); });
        removeRunSession(flowID);
    }
    // A sign-in that ended after the reset would store its token in the fresh data.
    if (isAuthorizingGoogle_) cancelGoogleAuthorization();

    runAsync(
        [service = services_.localDataResetService, library = librarySaver_.get(), settings = settingsSaver_.get(),
         profile = profileWriter_.get(), clientID] {
            // Writes asked for before the reset land first and are deleted with the rest, rather
            // than in the fresh data folder.
            library->waitUntilIdle();
            settings->waitUntilIdle();
            profile->waitUntilIdle();
            service->resetAllLocalData(clientID);
        },
        [this](StoreOutcome<std::monostate> outcome) {
            if (outcome.failed()) {
                // Nothing is reloaded: the screens keep the documents they showed.
                setResettingLocalData(false);
                setLastErrorMessage(describeError(outcome.error));
                emit localDataResetFinished(false);
                return;
            }
            bootstrapAfterReset();
        });
}

void DashboardStore::bootstrapAfterReset() {
    ++resetsAwaitingBootstrap_;
    if (resetsAwaitingBootstrap_ == 1) {
        // Whether it loads or stops at a failure (which it reports itself), the reset has ended.
        // A bootstrap superseded by a newer one never finishes; the newer one ends both resets.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(this, &DashboardStore::bootstrapFinished, this, [this, connection] {
            disconnect(*connection);
            resetsAwaitingBootstrap_ = 0;
            setResettingLocalData(false);
            setSelection(SidebarSelection::settings());
            emit localDataResetFinished(true);
        });
    }
    bootstrap();
}

}  // namespace vantrel
