/*
 * Converts the settings to and from JSON and fills in the Google client that comes with the build.
 * Reading starts from the defaults, lays each key that is present over them, hands "googleAccount"
 * to a stricter reader, and repairs the client ID and secret last. Missing required keys and wrong
 * types surface as DecodingError with the path of the value. Writing emits every field, secrets
 * included, so a caller that keeps secrets out of the file must blank them afterwards.
 */
#include "environment/AppSettings.h"

#include <nlohmann/json.hpp>

#include "core/base/DecodingError.h"
#include "core/base/Text.h"

#ifndef VANTREL_GOOGLE_CLIENT_ID
#define VANTREL_GOOGLE_CLIENT_ID ""
#endif
#ifndef VANTREL_GOOGLE_CLIENT_SECRET
#define VANTREL_GOOGLE_CLIENT_SECRET ""
#endif
#ifndef VANTREL_GOOGLE_LEGACY_CLIENT_ID
#define VANTREL_GOOGLE_LEGACY_CLIENT_ID ""
#endif

namespace vantrel {

namespace {

std::string joinPath(const std::string& base, std::string_view key) {
    // An empty base is the top level: "clientID" under "googleAccount" gives
    // "googleAccount.clientID", under "" just "clientID".
    return base.empty() ? std::string(key) : base + "." + std::string(key);
}

const char* typeDescription(const nlohmann::json& value) {
    if (value.is_null()) return "null";
    if (value.is_boolean()) return "a Boolean";
    if (value.is_number()) return "a number";
    if (value.is_string()) return "a string";
    if (value.is_array()) return "an array";
    return "an object";
}

[[noreturn]] void throwMismatch(const std::string& path, const char* expected, const nlohmann::json& found) {
    throw DecodingError(DecodingError::Kind::TypeMismatch, path,
                        std::string("Expected to decode ") + expected + " but found " + typeDescription(found));
}

bool decodeBool(const nlohmann::json& value, const std::string& path) {
    // Checked before get(), so a wrong type becomes a DecodingError with a path instead of the
    // library's own exception. Nothing is coerced: 1 is not taken for true.
    if (!value.is_boolean()) throwMismatch(path, "Bool", value);
    return value.get<bool>();
}

std::string decodeString(const nlohmann::json& value, const std::string& path) {
    if (!value.is_string()) throwMismatch(path, "String", value);
    return value.get<std::string>();
}

std::vector<std::string> decodeStrings(const nlohmann::json& value, const std::string& path) {
    if (!value.is_array()) throwMismatch(path, "Array<String>", value);
    std::vector<std::string> strings;
    // The index goes into the path, so a number as third scope is reported at
    // "googleAccount.grantedScopes[2]".
    for (std::size_t i = 0; i < value.size(); ++i)
        strings.push_back(decodeString(value[i], path + "[" + std::to_string(i) + "]"));
    return strings;
}

// The value under a required key: present and not null.
const nlohmann::json& required(const nlohmann::json& object, std::string_view key, const std::string& basePath) {
    const auto entry = object.find(key);
    if (entry == object.end())
        throw DecodingError(DecodingError::Kind::KeyNotFound, joinPath(basePath, key),
                            "No value associated with key \"" + std::string(key) + "\"");
    // Null counts as a missing key here, not as a wrong type.
    if (entry->is_null())
        throw DecodingError(DecodingError::Kind::KeyNotFound, joinPath(basePath, key),
                            "Expected a value for key \"" + std::string(key) + "\" but found null");
    return *entry;
}

// The value under an optional key, or nothing when absent or null.
const nlohmann::json* presentValue(const nlohmann::json& object, std::string_view key) {
    const auto entry = object.find(key);
    if (entry == object.end() || entry->is_null()) return nullptr;
    // Points into the caller's JSON, so it is good only while that object lives unchanged.
    return &*entry;
}

}  // namespace

const BuiltInGoogleClient& BuiltInGoogleClient::current() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const BuiltInGoogleClient client{VANTREL_GOOGLE_CLIENT_ID, VANTREL_GOOGLE_CLIENT_SECRET,
                                            VANTREL_GOOGLE_LEGACY_CLIENT_ID};
    return client;
}

// MARK: GoogleAccountSettings

GoogleAccountSettings GoogleAccountSettings::defaults(const BuiltInGoogleClient& builtIn) {
    GoogleAccountSettings settings;
    settings.clientID = builtIn.clientID;
    settings.clientSecret = builtIn.clientSecret;
    return settings;
}

bool GoogleAccountSettings::isConnected() const { return !Text::isBlank(connectedEmail); }

GoogleAccountSettings GoogleAccountSettings::fromJSON(const nlohmann::json& json, const std::string& codingPath) {
    // Must come first: find() on a non-object finds nothing, so an array would otherwise be
    // reported as a missing "clientID".
    if (!json.is_object()) throwMismatch(codingPath, "a dictionary", json);
    GoogleAccountSettings settings;
    const auto readString = [&](std::string_view key, std::string& field) {
        field = decodeString(required(json, key, codingPath), joinPath(codingPath, key));
    };
    readString("clientID", settings.clientID);
    readString("clientSecret", settings.clientSecret);
    readString("connectedEmail", settings.connectedEmail);
    settings.grantedScopes =
        decodeStrings(required(json, "grantedScopes", codingPath), joinPath(codingPath, "grantedScopes"));
    readString("gmailQuery", settings.gmailQuery);
    readString("driveQuery", settings.driveQuery);
    return settings;
}

nlohmann::json GoogleAccountSettings::toJSON() const {
    // The reader requires all six keys, so leaving one out here would make the next load throw.
    nlohmann::json json = nlohmann::json::object();
    json["clientID"] = clientID;
    json["clientSecret"] = clientSecret;
    json["connectedEmail"] = connectedEmail;
    json["grantedScopes"] = grantedScopes;
    json["gmailQuery"] = gmailQuery;
    json["driveQuery"] = driveQuery;
    return json;
}

GoogleAccountSettings GoogleAccountSettings::repaired(const BuiltInGoogleClient& builtIn) const {
    // Both tests look at the values as read, before either is replaced.
    const std::string_view trimmedID = Text::trim(clientID);
    const std::string_view trimmedSecret = Text::trim(clientSecret);
    // Without the emptiness test, a build with no legacy ID would take a blank client ID for the
    // legacy one and replace a secret the user had entered.
    const bool isLegacy = !builtIn.legacyClientID.empty() && trimmedID == builtIn.legacyClientID;
    GoogleAccountSettings result = *this;
    if (trimmedID.empty() || isLegacy) result.clientID = builtIn.clientID;
    // A secret belongs to its client: a legacy ID with secret "abc" loses both, while a blank ID
    // with "abc" gets the built-in ID and keeps "abc". Trimming serves the tests only, so kept
    // values retain their spaces.
    if (trimmedSecret.empty() || isLegacy) result.clientSecret = builtIn.clientSecret;
    return result;
}

// MARK: AppSettings

AppSettings AppSettings::defaults(const BuiltInGoogleClient& builtIn) {
    AppSettings settings;
    settings.googleAccount = GoogleAccountSettings::defaults(builtIn);
    return settings;
}

AppSettings AppSettings::fromJSON(const nlohmann::json& json, const BuiltInGoogleClient& builtIn) {
    if (!json.is_object()) throwMismatch("", "a dictionary", json);
    // Fields whose keys are absent or null keep what is set here.
    AppSettings settings = defaults(builtIn);
    const auto readBool = [&](std::string_view key, bool& field) {
        if (const auto* value = presentValue(json, key)) field = decodeBool(*value, std::string(key));
    };
    const auto readString = [&](std::string_view key, std::string& field) {
        // An empty string is a present value: "ollamaURL": "" replaces the default address with
        // empty text.
        if (const auto* value = presentValue(json, key)) field = decodeString(*value, std::string(key));
    };
    readBool("launchAtLogin", settings.launchAtLogin);
    readBool("showMenuBar", settings.showMenuBar);
    readBool("openWindowOnLaunch", settings.openWindowOnLaunch);
    readBool("startOllamaOnLaunch", settings.startOllamaOnLaunch);
    readString("anthropicAPIKey", settings.anthropicAPIKey);
    readString("ollamaURL", settings.ollamaURL);
    readString("localLLMModel", settings.localLLMModel);
    if (const auto* google = presentValue(json, "googleAccount"))
        settings.googleAccount = GoogleAccountSettings::fromJSON(*google);
    readString("gmailAccessToken", settings.gmailAccessToken);
    readBool("gmailAuthorized", settings.gmailAuthorized);
    // Runs whether or not the file had a Google part. Defaults pass through unchanged, since any
    // replacement is the built-in value they already hold.
    settings.googleAccount = settings.googleAccount.repaired(builtIn);
    return settings;
}

nlohmann::json AppSettings::toJSON() const {
    // Key names must match those in fromJSON, which treats a missing key as absent: a misspelt one
    // would quietly bring back the default on the next load.
    nlohmann::json json = nlohmann::json::object();
    json["launchAtLogin"] = launchAtLogin;
    json["showMenuBar"] = showMenuBar;
    json["openWindowOnLaunch"] = openWindowOnLaunch;
    json["startOllamaOnLaunch"] = startOllamaOnLaunch;
    // This key and "gmailAccessToken" must equal the account constants in the header, because the
    // store blanks the secrets by those names before writing the file.
    json["anthropicAPIKey"] = anthropicAPIKey;
    json["ollamaURL"] = ollamaURL;
    json["localLLMModel"] = localLLMModel;
    json["googleAccount"] = googleAccount.toJSON();
    json["gmailAccessToken"] = gmailAccessToken;
    json["gmailAuthorized"] = gmailAuthorized;
    return json;
}

}  // namespace vantrel
