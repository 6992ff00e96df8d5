#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vantrel {

// The Google OAuth desktop client that comes with this build. The values are build settings
// (CMake cache variables VANTREL_GOOGLE_CLIENT_ID, VANTREL_GOOGLE_CLIENT_SECRET and
// VANTREL_GOOGLE_LEGACY_CLIENT_ID), empty unless the build sets them; with none, users sign in with
// a client of their own.
struct BuiltInGoogleClient {
    std::string clientID;
    std::string clientSecret;
    // The client of earlier versions, recognised when reading settings and never written.
    std::string legacyClientID;

    static const BuiltInGoogleClient& current();
};

// The Google part of the settings: the OAuth client, the connected account and default queries.
struct GoogleAccountSettings {
    std::string clientID;
    std::string clientSecret;
    std::string connectedEmail;
    std::vector<std::string> grantedScopes;
    std::string gmailQuery = "newer_than:30d";
    std::string driveQuery = "trashed = false";

    // The built-in client, no account, the default queries.
    static GoogleAccountSettings defaults(const BuiltInGoogleClient& builtIn = BuiltInGoogleClient::current());

    // True when an account is signed in (the address is not blank).
    bool isConnected() const;

    // Strict: all six keys with their types. Throws DecodingError.
    static GoogleAccountSettings fromJSON(const nlohmann::json& json, const std::string& codingPath = "googleAccount");
    nlohmann::json toJSON() const;

    // A blank or legacy client ID becomes the built-in one; a blank secret, or any secret of the
    // legacy client, becomes the built-in secret. Other values are kept exactly as read.
    GoogleAccountSettings repaired(const BuiltInGoogleClient& builtIn = BuiltInGoogleClient::current()) const;

    bool operator==(const GoogleAccountSettings&) const = default;
};

// The application's settings, kept in app-settings.json in the data root.
struct AppSettings {
    bool launchAtLogin = true;
    bool showMenuBar = true;
    bool openWindowOnLaunch = false;
    bool startOllamaOnLaunch = false;
    std::string anthropicAPIKey;
    std::string ollamaURL = "http://localhost:11434";
    std::string localLLMModel = "qwen2.5:7b";
    GoogleAccountSettings googleAccount;
    std::string gmailAccessToken;
    bool gmailAuthorized = false;

    static AppSettings defaults(const BuiltInGoogleClient& builtIn = BuiltInGoogleClient::current());

    // Lenient at the top level (a missing or null key takes its default, unknown keys are ignored),
    // strict inside "googleAccount"; the Google client is repaired. Throws DecodingError.
    static AppSettings fromJSON(const nlohmann::json& json,
                                const BuiltInGoogleClient& builtIn = BuiltInGoogleClient::current());
    // Every field under its own name.
    nlohmann::json toJSON() const;

    bool operator==(const AppSettings&) const = default;
};

// The settings keys whose values are kept in the secret store rather than in the file.
inline constexpr std::string_view kAnthropicAPIKeyAccount = "anthropicAPIKey";
inline constexpr std::string_view kGmailAccessTokenAccount = "gmailAccessToken";

}  // namespace vantrel
