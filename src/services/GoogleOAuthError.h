#pragma once

#include <stdexcept>
#include <string>

namespace vantrel {

// Every way a Google sign-in, token refresh or redirect can fail on our side. Transport failures of
// the HTTP client and keychain failures are not wrapped: they pass through as their own errors.
class GoogleOAuthError : public std::runtime_error {
public:
    enum class Kind {
        tokenExchangeFailed,  // detail: the token endpoint's answer, or the redirect's error code
        missingClientID,
        callbackServerUnavailable,
        callbackCancelled,
        callbackTimedOut,
        invalidCallback,
        invalidState,
        missingAuthorizationCode,
        missingRefreshToken,
        invalidTokenResponse,
        userInfoFailed,
    };

    explicit GoogleOAuthError(Kind kind, std::string detail = {});

    Kind kind() const noexcept { return kind_; }
    const std::string& detail() const noexcept { return detail_; }
    static const char* typeName() noexcept { return "GoogleOAuthError"; }

private:
    Kind kind_;
    std::string detail_;
};

}  // namespace vantrel
