#pragma once

#include <chrono>
#include <filesystem>

#include "core/profile/ClientProfileStore.h"
#include "environment/AppSettingsStore.h"
#include "support/DashboardTestServices.h"
#include "support/ReceiptsMail.h"

namespace vantrel::testing {

// A data root ready for a receipts run through the real window: Google and the hosted model signed
// in, a receipts profile that files under `receiptsRoot`, three mailed receipts, and a model that
// names them, charging the given tokens, after `modelDelay`.
inline void prepareReceiptsRun(DashboardTestEnvironment& environment, const std::filesystem::path& receiptsRoot,
                               int inputTokens, int outputTokens, std::chrono::milliseconds modelDelay = {}) {
    environment.useApplicationResources();
    FakePeer& peer = environment.peer;

    AppSettings settings;
    signInEndToEndAccounts(peer, peer, *environment.secrets, settings);
    AppSettingsStore(environment.secrets, BuiltInGoogleClient{}).save(settings);
    ClientProfileStore profiles;
    ClientProfileDocument profile = profiles.loadOrCreateDefault(environment.resources);
    setReceiptsProfile(profile.clientProfile, receiptsRoot);
    profiles.save(profile);

    serveMail(peer, threeReceipts);
    answerAsHostedLLM(peer,
                      {{"proposals",
                        {{{"index", 1}, {"proposed_name", "2024-05-06_Acme_INV-1042.pdf"}},
                         {{"index", 2}, {"proposed_name", "2024-05-06_Orbit_Mobile.pdf"}},
                         {{"index", 3}, {"proposed_name", "2024-05-06_Luna_7781.pdf"}}}}},
                      inputTokens, outputTokens, modelDelay);
}

}  // namespace vantrel::testing
