/*
 * Turns a failure kind into the sentence a user reads and hands it to std::runtime_error, so
 * what() carries the text while the kind and detail stay separate for callers that branch on them.
 */
#include "services/GoogleOAuthError.h"

#include <utility>

namespace vantrel {

namespace {

std::string messageFor(GoogleOAuthError::Kind kind, const std::string& detail) {
    using Kind = GoogleOAuthError::Kind;
    switch (kind) {
    case Kind::tokenExchangeFailed: return "Google token exchange failed: " + detail;
    case Kind::missingClientID: return "Add a Google OAuth Client ID in Settings first.";
    case Kind::callbackServerUnavailable:
        return "Couldn't start the local Google OAuth callback server. Make sure 127.0.0.1:8765 is free.";
    case Kind::callbackCancelled: return "Google sign-in cancelled.";
    case Kind::callbackTimedOut: return "Google sign-in timed out — try again.";
    case Kind::invalidCallback: return "Google OAuth callback payload was malformed.";
    case Kind::invalidState: return "Google OAuth state validation failed.";
    case Kind::missingAuthorizationCode: return "Google OAuth didn't return an authorization code.";
    case Kind::missingRefreshToken:
        return "Google didn't return a refresh token. Re-authorize and make sure the consent screen allows offline access.";
    case Kind::invalidTokenResponse: return "Google token response was malformed.";
    case Kind::userInfoFailed: return "Couldn't read Google account info.";
    }
    // Reached only if kind holds a value outside the enumerators.
    return "Google sign-in failed.";
}

}  // namespace

// The base class is initialised first, so messageFor reads detail before the move empties it. Only
// tokenExchangeFailed puts the detail into its message; for other kinds it is available through
// detail() alone.
GoogleOAuthError::GoogleOAuthError(Kind kind, std::string detail)
    : std::runtime_error(messageFor(kind, detail)), kind_(kind), detail_(std::move(detail)) {}

}  // namespace vantrel
