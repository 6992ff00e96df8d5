// Signing a Google account in and out.

#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "dashboard/store/DashboardStore.h"
#include "services/GoogleOAuthClient.h"
#include "services/GoogleOAuthError.h"

namespace vantrel {

namespace {

bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const GoogleOAuthError& oauth) {
        return oauth.kind() == GoogleOAuthError::Kind::callbackCancelled;
    } catch (...) {
        return false;
    }
}

}  // namespace

void DashboardStore::connectGoogleAccount() {
    if (isAuthorizingGoogle_) {
        cancelGoogleAuthorization();
        return;
    }
    const std::string clientID = appSettings_.googleAccount.clientID;
    const std::string clientSecret = appSettings_.googleAccount.clientSecret;
    setAuthorizingGoogle(true);
    setLastErrorMessage(std::nullopt);

    const std::uint64_t generation = ++lastGoogleAuthorization_;
    std::stop_source stop;
    googleAuthorization_ = GoogleAuthorization{generation, stop};
    runAsync(
        [client = services_.googleOAuthClient, clientID, clientSecret, token = stop.get_token()] {
            // No scope list: the client asks for its default scopes.
            return client->authorize(clientID, clientSecret, std::nullopt, token);
        },
        [this, generation, stop](StoreOutcome<GoogleAuthorizedAccount> outcome) {
            // A cancelled sign-in was shown as ended when it was cancelled; a newer one may be under
            // way now, and its state is not this task's to change.
            if (!googleAuthorization_ || googleAuthorization_->generation != generation) return;
            if (outcome.failed() || stop.stop_requested()) {
                googleAuthorization_.reset();
                setAuthorizingGoogle(false);
                if (!stop.stop_requested() && !isCancellation(outcome.error))
                    setLastErrorMessage(describeError(outcome.error));
                return;
            }
            GoogleAuthorizedAccount account = std::move(*outcome.value);
            AppSettings settings = appSettings_;
            settings.googleAccount.connectedEmail = std::move(account.email);
            settings.googleAccount.grantedScopes = std::move(account.scopes);
            settings.gmailAuthorized = true;
            setAppSettings(std::move(settings));
            googleAuthorization_.reset();
            setAuthorizingGoogle(false);
            saveAppSettings();
            refreshDerivedState();
        });
}

void DashboardStore::cancelGoogleAuthorization() {
    // The task ends on its own once its wait for the browser sees the stop.
    if (googleAuthorization_) googleAuthorization_->stop.request_stop();
    googleAuthorization_.reset();
    setAuthorizingGoogle(false);
    setLastErrorMessage(std::nullopt);
}

void DashboardStore::disconnectGoogleAccount() {
    runAsync(
        [client = services_.googleOAuthClient, clientID = appSettings_.googleAccount.clientID] {
            client->disconnect(clientID);
        },
        [this](StoreOutcome<std::monostate> outcome) {
            // A token that could not be forgotten still signs the account in: it stays shown.
            if (outcome.failed()) return setLastErrorMessage(describeError(outcome.error));
            AppSettings settings = appSettings_;
            settings.googleAccount.connectedEmail.clear();
            settings.googleAccount.grantedScopes.clear();
            // Still true with a manual Gmail token.
            settings.gmailAuthorized = isGoogleAuthorizationConfigured(settings);
            setAppSettings(std::move(settings));
            saveAppSettings();
            refreshDerivedState();
        });
}

}  // namespace vantrel
