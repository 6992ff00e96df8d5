/*
 * Signs a user in to Google with the OAuth authorization code flow and PKCE, and later turns the
 * stored refresh token into access tokens. authorize listens on a local port, opens the consent
 * page, waits for the code, exchanges it, finds the email address and stores the refresh token as
 * its last step. validAccessToken depends on that stored token and disconnect deletes it; all
 * three find it by the trimmed client ID. Both kinds of token request meet in performTokenRequest.
 * Access tokens are not kept, so each validAccessToken call that finds a refresh token sends a
 * request.
 */
#include "services/GoogleOAuthClient.h"

#include "core/base/DecodingError.h"
#include "core/base/FileSystem.h"
#include "core/base/Text.h"
#include "core/scripts/ChildProcess.h"
#include "core/yaml/JSONText.h"
#include "services/GoogleAPIRequest.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace vantrel {

namespace {

using Kind = GoogleOAuthError::Kind;
using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view kVerifierAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~";

// White space and line breaks, as users paste them around IDs and secrets.
constexpr std::array<std::string_view, 25> kWhitespace = {
    " ", "\t", "\n", "\v", "\f", "\r", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

std::string trimmed(std::string_view text) {
    bool changed = true;
    // Repeats until a whole pass removes nothing, since kinds of white space can be mixed: with a
    // tab and then a space in front of the text, the first pass takes the tab and the second the
    // space.
    while (changed && !text.empty()) {
        changed = false;
        for (std::string_view space : kWhitespace) {
            if (text.starts_with(space)) {
                text.remove_prefix(space.size());
                changed = true;
            }
            if (text.ends_with(space)) {
                text.remove_suffix(space.size());
                changed = true;
            }
        }
    }
    return std::string(text);
}

std::string base64(const unsigned char* data, std::size_t length) {
    // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
    // writes but does not count: 32 bytes need 45 and yield 44.
    std::string out(4 * ((length + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(length));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

// Standard base64 with padding; nothing for anything else.
std::optional<std::string> base64Decoded(const std::string& text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    // EVP_DecodeBlock tolerates white space around the text, so strictness comes from this check;
    // it also refuses a third "=".
    for (std::size_t i = 0; i + padding < text.size(); ++i) {
        char c = text[i];
        bool valid = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!valid) return std::nullopt;
    }
    if (text.empty()) return std::string();
    std::string out(3 * text.size() / 4, '\0');
    int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (decoded < 0) return std::nullopt;
    // The decoder counts padding as zero bytes: "QUI=" gives 3, and taking off 1 for the padding
    // leaves "AB".
    out.resize(static_cast<std::size_t>(decoded) - padding);
    return out;
}

std::optional<std::string> optionalString(const nlohmann::json& object, const char* key) {
    auto member = object.find(key);
    if (member == object.end() || member->is_null()) return std::nullopt;
    if (!member->is_string()) throw GoogleOAuthError(Kind::invalidTokenResponse);
    return member->get<std::string>();
}

std::optional<std::filesystem::path> findExecutable(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view directories = (path != nullptr && *path != '\0') ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!directories.empty()) {
        std::size_t colon = directories.find(':');
        std::string_view directory = directories.substr(0, colon);
        directories = colon == std::string_view::npos ? std::string_view() : directories.substr(colon + 1);
        // Relative entries would depend on the current folder: skip them.
        if (directory.empty() || directory.front() != '/') continue;
        std::filesystem::path candidate = std::filesystem::path(directory) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

}  // namespace

void openInDefaultBrowser(const std::string& url) {
    auto opener = findExecutable("xdg-open");
    if (!opener) throw std::system_error(ENOENT, std::generic_category(), "Couldn't find xdg-open to open the browser");
    ChildProcessOptions options;
    options.executable = *opener;
    options.arguments = {url};
    options.environment = ChildProcess::currentEnvironment();
    options.standardOutput = ChildOutput::discard();
    options.standardError = ChildOutput::discard();
    ChildProcess::launchDetached(options);
}

const std::vector<std::string>& GoogleOAuthClient::defaultScopes() {
    // Built once on first use; later calls return the same list. The openid and email scopes are
    // what let the ID token carry an address, which spares authorize a second lookup.
    static const std::vector<std::string> scopes = {
        "openid",
        "email",
        "profile",
        "https://www.googleapis.com/auth/gmail.readonly",
        "https://www.googleapis.com/auth/drive.readonly",
    };
    return scopes;
}

GoogleOAuthClient::GoogleOAuthClient(std::shared_ptr<HttpTransport> session,
                                     std::shared_ptr<GoogleOAuthRefreshTokenStoring> keychain,
                                     std::uint16_t callbackPort, std::chrono::nanoseconds authorizationTimeout,
                                     AuthorizationURLOpener openAuthorizationURL, GoogleOAuthEndpoints endpoints,
                                     OAuthRedirectListener::Options listenerOptions)
    : session_(std::move(session)),
      keychain_(std::move(keychain)),
      callbackPort_(callbackPort),
      authorizationTimeout_(authorizationTimeout),
      openAuthorizationURL_(std::move(openAuthorizationURL)),
      endpoints_(std::move(endpoints)),
      listenerOptions_(listenerOptions) {}

GoogleAuthorizedAccount GoogleOAuthClient::authorize(const std::string& clientID, const std::string& clientSecret,
                                                     const std::optional<std::vector<std::string>>& scopes,
                                                     std::stop_token stop) {
    // Trimmed once for the requests and the keychain entry alike, so an ID pasted with a line
    // break finds the same token later.
    const std::string id = trimmed(clientID);
    const std::string secret = trimmed(clientSecret);
    if (id.empty()) throw GoogleOAuthError(Kind::missingClientID);
    // An absent list means the defaults; an empty one is taken literally and asks for no scope.
    const std::vector<std::string> requested = scopes ? *scopes : defaultScopes();

    // The verifier stays in this process until the exchange; the browser sees just its hash.
    // `state` goes to both the listener and the URL, so the redirect can be matched to this
    // sign-in.
    const std::string verifier = randomVerifier();
    const std::string challenge = codeChallenge(verifier);
    const std::string state = UUID::random().text();

    if (stop.stop_requested()) throw GoogleOAuthError(Kind::callbackCancelled);
    // The page opens only once the port is ours, so the browser can never come back too early.
    OAuthRedirectListener listener(callbackPort_, state, listenerOptions_);
    // The port is read back from the listener so that the URI names the one in use. The same
    // string must reach the token endpoint unchanged, or the code is refused.
    const std::string redirectURI = "http://127.0.0.1:" + std::to_string(listener.port());
    openAuthorizationURL_(authorizationURL(endpoints_.authorization, id, redirectURI, requested, state, challenge));
    const std::string code = listener.awaitAuthorizationCode(authorizationTimeout_, stop);

    GoogleTokenResponse tokens = exchangeCode(id, secret, redirectURI, code, verifier, stop);
    // Without a refresh token validAccessToken would have nothing to work with, so the sign-in
    // fails here, before anything is stored.
    if (!tokens.refreshToken || tokens.refreshToken->empty()) throw GoogleOAuthError(Kind::missingRefreshToken);
    std::optional<std::string> email = emailFromIDToken(tokens.idToken);
    // Reading the ID token costs no request, so the user info endpoint is asked only when the
    // token gives no address.
    if (!email) email = fetchUserInfoEmail(tokens.accessToken, stop);

    // Last, so that a failure anywhere above leaves the earlier token (if any) in place.
    keychain_->set(*tokens.refreshToken, refreshTokenAccount(id));
    return GoogleAuthorizedAccount{*email, requested};
}

std::string GoogleOAuthClient::validAccessToken(const std::string& clientID, const std::string& clientSecret,
                                                std::stop_token stop) {
    const std::string id = trimmed(clientID);
    const std::string secret = trimmed(clientSecret);
    if (id.empty()) throw GoogleOAuthError(Kind::missingClientID);
    std::optional<std::string> refreshToken = keychain_->string(refreshTokenAccount(id));
    // An absent or empty token means there is no usable sign-in for this client ID and ends the
    // call without a request.
    if (!refreshToken || refreshToken->empty()) throw GoogleOAuthError(Kind::missingRefreshToken);
    Fields fields = {
        {"client_id", id},
        {"client_secret", secret},
        {"grant_type", "refresh_token"},
        {"refresh_token", *refreshToken},
    };
    return performTokenRequest(fields, stop).accessToken;
}

void GoogleOAuthClient::disconnect(const std::string& clientID) {
    const std::string id = trimmed(clientID);
    // Without this an empty ID would address the entry "refresh-token::".
    if (id.empty()) return;
    // Deletes the stored copy; no request goes to the server.
    keychain_->deleteItem(refreshTokenAccount(id));
}

GoogleTokenResponse GoogleOAuthClient::exchangeCode(const std::string& clientID, const std::string& clientSecret,
                                                    const std::string& redirectURI, const std::string& code,
                                                    const std::string& codeVerifier, std::stop_token stop) {
    // The server hashes code_verifier and compares it with the challenge from the sign-in URL;
    // redirect_uri has to equal the one sent there.
    Fields fields = {
        {"client_id", clientID},
        {"client_secret", clientSecret},
        {"code", code},
        {"code_verifier", codeVerifier},
        {"grant_type", "authorization_code"},
        {"redirect_uri", redirectURI},
    };
    return performTokenRequest(fields, stop);
}

namespace {

// An answer read with the nesting cap of every outside JSON text; null when it is not JSON.
nlohmann::json parsedObject(const std::string& text) {
    // Callers test is_object, which covers both broken text and valid JSON of another type.
    try {
        return JSONText::parse(text);
    } catch (const DecodingError&) {
        return nullptr;
    }
}

}  // namespace

GoogleTokenResponse GoogleOAuthClient::performTokenRequest(const Fields& fields, std::stop_token stop) {
    HttpRequest request;
    request.method = "POST";
    request.url = endpoints_.token;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = formBody(fields);
    request.timeout = std::chrono::seconds(60);
    HttpResponse response = session_->send(request, stop);
    if (!response.isSuccess()) {
        // The error carries an excerpt of the answer, not of the form, which holds the client
        // secret and the code or refresh token.
        throw GoogleOAuthError(Kind::tokenExchangeFailed,
                               Text::isValidUTF8(response.body) ? Text::quotedExcerpt(response.body) : "");
    }
    const nlohmann::json body = parsedObject(response.body);
    if (!body.is_object()) throw GoogleOAuthError(Kind::invalidTokenResponse);
    auto accessToken = optionalString(body, "access_token");
    if (!accessToken) throw GoogleOAuthError(Kind::invalidTokenResponse);
    // Both tokens may be absent: a refresh answer commonly brings no new refresh token, and
    // authorize makes its own check.
    return GoogleTokenResponse{*accessToken, optionalString(body, "refresh_token"), optionalString(body, "id_token")};
}

std::string GoogleOAuthClient::fetchUserInfoEmail(const std::string& accessToken, std::stop_token stop) {
    HttpRequest request;
    request.url = endpoints_.userInfo;
    request.headers = {{"Authorization", "Bearer " + accessToken}};
    request.timeout = std::chrono::seconds(60);
    HttpResponse response = session_->send(request, stop);
    if (!response.isSuccess()) throw GoogleOAuthError(Kind::userInfoFailed);
    const nlohmann::json body = parsedObject(response.body);
    if (!body.is_object()) throw GoogleOAuthError(Kind::userInfoFailed);
    auto email = body.find("email");
    // A missing address is an error here, unlike in emailFromIDToken, because no further source is
    // left; authorize then ends before storing a token.
    if (email == body.end() || !email->is_string()) throw GoogleOAuthError(Kind::userInfoFailed);
    return email->get<std::string>();
}

std::string GoogleOAuthClient::refreshTokenAccount(std::string_view clientID) {
    // Trims again, so the entry name does not depend on whether the caller did. One client ID has
    // one entry.
    return "refresh-token::" + trimmed(clientID);
}

std::string GoogleOAuthClient::randomVerifier() {
    // Rejection sampling: only bytes below the largest multiple of the alphabet size are used, so
    // every character is equally likely.
    constexpr unsigned limit = 256 - 256 % kVerifierAlphabet.size();
    std::string verifier;
    verifier.reserve(64);
    // About 77 percent of byte values pass (198 of 256), so 96 bytes usually cover the 64
    // characters; otherwise the loop draws again.
    std::array<unsigned char, 96> bytes{};
    while (verifier.size() < 64) {
        // Has to be checked: the buffer starts as zeros, and zeros would all map to "a".
        if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
            throw std::runtime_error("The system's random generator failed to produce a sign-in verifier");
        }
        for (unsigned char byte : bytes) {
            // 256 leaves a remainder of 58 over the 66 characters, so the limit is 198. Bytes 198
            // to 255 taken modulo 66 would favour the first 58 characters.
            if (byte >= limit) continue;
            verifier.push_back(kVerifierAlphabet[byte % kVerifierAlphabet.size()]);
            if (verifier.size() == 64) break;
        }
    }
    return verifier;
}

std::string GoogleOAuthClient::codeChallenge(std::string_view verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    unsigned int length = 0;
    EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr);
    // A 32-byte digest encodes to 44 characters with one "="; the loop swaps in the URL-safe
    // characters and drops the padding, leaving 43.
    std::string encoded = base64(digest, length);
    std::string out;
    for (char c : encoded) {
        if (c == '+') out.push_back('-');
        else if (c == '/') out.push_back('_');
        else if (c != '=') out.push_back(c);
    }
    return out;
}

std::string GoogleOAuthClient::formBody(const Fields& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        // An empty value is left out with its name, so a client without a secret sends no
        // client_secret. Hence the separator depends on `body`, not on the position.
        if (value.empty()) continue;
        if (!body.empty()) body.push_back('&');
        body += GoogleAPIRequest::percentEncode(name) + "=" + GoogleAPIRequest::percentEncode(value);
    }
    return body;
}

std::optional<std::string> GoogleOAuthClient::emailFromIDToken(const std::optional<std::string>& idToken) {
    // Each nullopt from this method sends authorize to the user info endpoint instead of failing
    // the sign-in.
    if (!idToken || idToken->empty()) return std::nullopt;
    std::vector<std::string_view> pieces;
    std::string_view token = *idToken;
    for (std::size_t start = 0; start <= token.size();) {
        std::size_t dot = token.find('.', start);
        if (dot == std::string_view::npos) dot = token.size();
        if (dot > start) pieces.push_back(token.substr(start, dot - start));
        start = dot + 1;
    }
    if (pieces.size() < 2) return std::nullopt;
    std::string payload(pieces[1]);
    // The payload is base64url without padding, so it is mapped to the standard alphabet and
    // filled up to a multiple of four. Five characters would need three "=", which base64Decoded
    // refuses.
    for (char& c : payload) {
        if (c == '-') c = '+';
        else if (c == '_') c = '/';
    }
    while (payload.size() % 4 != 0) payload.push_back('=');
    auto decoded = base64Decoded(payload);
    if (!decoded) return std::nullopt;
    // Parses without exceptions: broken text gives a discarded value, which is not an object.
    nlohmann::json claims = nlohmann::json::parse(*decoded, nullptr, false);
    if (!claims.is_object()) return std::nullopt;
    auto email = claims.find("email");
    if (email == claims.end() || !email->is_string()) return std::nullopt;
    std::string address = trimmed(email->get<std::string>());
    if (address.empty()) return std::nullopt;
    return address;
}

std::string GoogleOAuthClient::authorizationURL(const std::string& endpoint, const std::string& clientID,
                                                const std::string& redirectURI, const std::vector<std::string>& scopes,
                                                const std::string& state, const std::string& codeChallenge) {
    std::string scope;
    for (const std::string& item : scopes) {
        // One space between scopes, encoded below as %20: "openid%20email%20profile".
        if (!scope.empty()) scope.push_back(' ');
        scope += item;
    }
    // access_type=offline asks Google for a refresh token, and prompt=consent makes it issue one
    // again on a repeated sign-in; authorize fails without one.
    const Fields items = {
        {"client_id", clientID},
        {"redirect_uri", redirectURI},
        {"response_type", "code"},
        {"scope", scope},
        {"access_type", "offline"},
        {"prompt", "consent"},
        {"state", state},
        {"code_challenge", codeChallenge},
        {"code_challenge_method", "S256"},
    };
    std::string url = endpoint + "?";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) url.push_back('&');
        url += GoogleAPIRequest::percentEncode(items[i].first) + "=" + GoogleAPIRequest::percentEncode(items[i].second);
    }
    return url;
}

}  // namespace vantrel
