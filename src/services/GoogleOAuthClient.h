#pragma once

#include "services/GoogleOAuthError.h"
#include "services/HttpClient.h"
#include "services/KeychainStore.h"
#include "services/OAuthRedirectListener.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel {

// The account a sign-in connected.
struct GoogleAuthorizedAccount {
    std::string email;
    std::vector<std::string> scopes;  // the scopes that were asked for

    friend bool operator==(const GoogleAuthorizedAccount&, const GoogleAuthorizedAccount&) = default;
};

// The token endpoint's answer; other members (the expiry, say) are not read.
struct GoogleTokenResponse {
    std::string accessToken;
    std::optional<std::string> refreshToken;
    std::optional<std::string> idToken;
};

// Google's addresses. Tests point them at a local fake peer.
struct GoogleOAuthEndpoints {
    std::string authorization = "https://accounts.google.com/o/oauth2/v2/auth";
    std::string token = "https://oauth2.googleapis.com/token";
    std::string userInfo = "https://www.googleapis.com/oauth2/v2/userinfo";
};

// Shows the sign-in page. Called on the signing-in thread once the redirect port is listening.
using AuthorizationURLOpener = std::function<void(const std::string& url)>;

// Opens `url` in the desktop's default browser with xdg-open, without waiting for it. Throws
// std::system_error when xdg-open cannot be started.
void openInDefaultBrowser(const std::string& url);

// Connects one Google account with the OAuth 2.0 authorization-code flow for installed
// applications (PKCE, S256), keeps its refresh token in the secret store under
// "refresh-token::<client ID>", and turns that token into fresh access tokens. Thread-safe: it
// keeps no state of its own between calls, so tokens can be refreshed while a sign-in waits for
// the browser. Every call blocks; run it off the UI thread.
class GoogleOAuthClient {
public:
    static const std::vector<std::string>& defaultScopes();
    // The loopback port the application's sign-in listens on.
    static constexpr std::uint16_t applicationCallbackPort = 8765;

    GoogleOAuthClient(std::shared_ptr<HttpTransport> session, std::shared_ptr<GoogleOAuthRefreshTokenStoring> keychain,
                      std::uint16_t callbackPort, std::chrono::nanoseconds authorizationTimeout,
                      AuthorizationURLOpener openAuthorizationURL = openInDefaultBrowser,
                      GoogleOAuthEndpoints endpoints = {},
                      OAuthRedirectListener::Options listenerOptions = {});

    // The whole sign-in: opens the consent page, waits for the redirect, exchanges the code and
    // stores the refresh token last, so that no failure leaves anything stored. `scopes` absent
    // means defaultScopes(). Cancelling through `stop` ends the wait with callbackCancelled.
    GoogleAuthorizedAccount authorize(const std::string& clientID, const std::string& clientSecret,
                                      const std::optional<std::vector<std::string>>& scopes = std::nullopt,
                                      std::stop_token stop = {});

    // A fresh access token for the stored account: one refresh request per call, nothing cached.
    std::string validAccessToken(const std::string& clientID, const std::string& clientSecret,
                                 std::stop_token stop = {});

    // Forgets the stored refresh token of `clientID`; a blank client ID does nothing.
    void disconnect(const std::string& clientID);

    std::uint16_t callbackPort() const noexcept { return callbackPort_; }
    std::chrono::nanoseconds authorizationTimeout() const noexcept { return authorizationTimeout_; }

    // --- the pieces of the flow, open for tests ---

    // "refresh-token::" and the trimmed client ID.
    static std::string refreshTokenAccount(std::string_view clientID);
    // 64 characters drawn uniformly from the 66 unreserved URL characters.
    static std::string randomVerifier();
    // base64url (no padding) of the SHA-256 of the verifier: 43 characters.
    static std::string codeChallenge(std::string_view verifier);
    // "name=value" pairs joined with "&", everything but ASCII letters, digits and "-._~"
    // percent-encoded; pairs with an empty value are left out.
    static std::string formBody(const std::vector<std::pair<std::string, std::string>>& fields);
    // The trimmed "email" of an ID token's payload, or nothing. The token comes straight from
    // the token endpoint over TLS, so its signature is not checked.
    static std::optional<std::string> emailFromIDToken(const std::optional<std::string>& idToken);
    // The consent page's address with its nine query items in their order.
    static std::string authorizationURL(const std::string& endpoint, const std::string& clientID,
                                        const std::string& redirectURI, const std::vector<std::string>& scopes,
                                        const std::string& state, const std::string& codeChallenge);

private:
    GoogleTokenResponse exchangeCode(const std::string& clientID, const std::string& clientSecret,
                                     const std::string& redirectURI, const std::string& code,
                                     const std::string& codeVerifier, std::stop_token stop);
    GoogleTokenResponse performTokenRequest(const std::vector<std::pair<std::string, std::string>>& fields,
                                            std::stop_token stop);
    std::string fetchUserInfoEmail(const std::string& accessToken, std::stop_token stop);

    std::shared_ptr<HttpTransport> session_;
    std::shared_ptr<GoogleOAuthRefreshTokenStoring> keychain_;
    std::uint16_t callbackPort_;
    std::chrono::nanoseconds authorizationTimeout_;
    AuthorizationURLOpener openAuthorizationURL_;
    GoogleOAuthEndpoints endpoints_;
    OAuthRedirectListener::Options listenerOptions_;
};

}  // namespace vantrel
