/*
 * Tests Google sign-in without Google, a real browser or a real keychain: a scripted local peer
 * answers the token and user-info calls, and a background thread plays the browser. In a full run
 * authorize() hands the consent URL to the opener, which takes the redirect address and state from
 * it and requests the redirect on that thread. Meanwhile authorize() waits for the redirect,
 * exchanges the code and stores the refresh token. Other tests cover token refresh, disconnect,
 * PKCE and form encoding, ID token parsing and the default browser opener.
 */
#include "services/GoogleOAuthClient.h"

#include "core/base/FileSystem.h"

#include "services/HttpClient.h"
#include "services/InMemorySecretStore.h"
#include "support/FakePeer.h"
#include "support/StateTimeout.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace std::chrono_literals;
using vantrel::GoogleAuthorizedAccount;
using vantrel::GoogleOAuthClient;
using vantrel::GoogleOAuthError;
using vantrel::HttpClient;
using vantrel::HttpRequest;
using vantrel::InMemorySecretStore;
using vantrel::KeychainStoreError;
using vantrel::testing::FakePeer;
using vantrel::testing::RecordedRequest;
using vantrel::testing::ScriptedResponse;
using Kind = vantrel::GoogleOAuthError::Kind;
using Pairs = std::vector<std::pair<std::string, std::string>>;

namespace {

// Turns %XX into its byte, so "4%2F0" becomes "4/0". A '+' stays a '+', so a space sent that way
// doesn't pass for %20. A '%' with fewer than two characters after it is copied as it is, and text
// such as "%zz" makes std::stoi throw.
std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // i + 2 is the index of the second digit, so a code at the very end still counts: in "%2F"
        // it is 2, below the size 3.
        if (text[i] == '%' && i + 2 < text.size()) {
            out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// "a=1&b=2" as ordered, decoded pairs.
Pairs formPairs(std::string_view text) {
    Pairs pairs;
    while (!text.empty()) {
        std::size_t amp = text.find('&');
        std::string_view piece = text.substr(0, amp);
        std::size_t equals = piece.find('=');
        // A piece without '=' becomes a name with an empty value, since substr(0, npos) takes the
        // whole piece. Splitting comes before decoding, so an encoded %26 or %3D stays inside its
        // name or value.
        pairs.emplace_back(percentDecoded(piece.substr(0, equals)),
                           equals == std::string_view::npos ? "" : percentDecoded(piece.substr(equals + 1)));
        // After the last piece the view is emptied, which ends the loop. "a=1&" gives one pair, as
        // nothing is left after the '&'.
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    }
    return pairs;
}

// Loses the order and keeps the first value of a repeated name, because building a map from a
// range skips keys it already has.
std::map<std::string, std::string> formMap(std::string_view text) {
    Pairs pairs = formPairs(text);
    return {pairs.begin(), pairs.end()};
}

// Standard Base64 first, then '+' and '/' become '-' and '_' and the '=' padding goes, as ID
// tokens need it.
std::string base64URL(std::string_view data) {
    // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
    // appends: 4 bytes need 4 * 2 + 1 = 9.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    // The returned length doesn't count the NUL, so this cuts it off. Empty input gives n = 0 and
    // an empty string.
    out.resize(static_cast<std::size_t>(n));
    for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
    while (!out.empty() && out.back() == '=') out.pop_back();
    return out;
}

// Joins header, payload and signature with dots. The first and last pieces are fixed text, so
// tokens differ only in their payload.
std::string idToken(const std::string& payloadJSON) {
    return base64URL(R"({"alg":"RS256"})") + "." + base64URL(payloadJSON) + ".c2lnbmF0dXJl";
}

// Plays Google (token and user-info endpoints), the user's browser and the keychain.
class SignIn {
public:
    // Given the consent page's query items, the path and query the browser is redirected to.
    using RedirectTarget = std::function<std::string(const std::map<std::string, std::string>&)>;

    // google is declared before client, so it exists when endpoints() builds the URLs for the
    // client. Port 0 lets the system choose a free port, so tests don't compete for a fixed one.
    // The opener may capture this because the mutex member makes the class neither copyable nor
    // movable.
    SignIn()
        : store(std::make_shared<InMemorySecretStore>()),
          client(std::make_shared<HttpClient>(), store, 0, vantrel::testing::kStateTimeout,
                 [this](const std::string& url) { openInBrowser(url); }, endpoints(),
                 vantrel::OAuthRedirectListener::Options{3s, 16}) {}

    // The consent address is only taken apart, never requested, so it needs no server. The other
    // two lead to the fake peer.
    vantrel::GoogleOAuthEndpoints endpoints() const {
        return {"https://accounts.example.test/o/oauth2/v2/auth", google.url("/token"),
                google.url("/oauth2/v2/userinfo")};
    }

    // Returns a copy made under the lock, so the caller's list can't change while it is read.
    std::vector<std::string> openedURLs() {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    // The page the browser was shown after the redirect ("" when it never got there).
    std::string browserPage() { return browser_.valid() ? browser_.get() : std::string(); }
    // Filters by path alone, so a GET and a POST to the same path count together.
    std::vector<RecordedRequest> requestsTo(const std::string& path) const {
        std::vector<RecordedRequest> matching;
        for (const RecordedRequest& request : google.requests()) {
            if (request.path == path) matching.push_back(request);
        }
        return matching;
    }

    // Must stay ahead of client, whose constructor arguments need its URLs. For the same reason it
    // is destroyed after client.
    FakePeer google;
    std::shared_ptr<InMemorySecretStore> store;
    GoogleOAuthClient client;
    // A test replaces this before authorize() to change what the browser brings back. The default
    // repeats the state and sends a code with an encoded slash, plus an extra scope item.
    RedirectTarget redirectTarget = [](const std::map<std::string, std::string>& items) {
        return "/?state=" + items.at("state") + "&code=4%2F0AfJohXn-code&scope=email";
    };
    // Runs in the browser once its page has loaded.
    std::function<void()> afterPageLoaded;

private:
    // The client calls this with the finished consent URL. It only starts the redirect request and
    // returns, so authorize() can go on to wait for it.
    void openInBrowser(const std::string& url) {
        std::lock_guard lock(mutex_);
        opened_.push_back(url);
        auto items = formMap(url.substr(url.find('?') + 1));
        std::string redirect = items.at("redirect_uri") + redirectTarget(items);
        // Like a browser: the page loads while the application keeps waiting.
        browser_ = std::async(std::launch::async, [redirect, after = afterPageLoaded] {
            HttpRequest request;
            request.url = redirect;
            std::string page = HttpClient().send(request).body;
            // Runs after the answer has been read, so a test can cancel here knowing that the
            // redirect was already handled.
            if (after) after();
            return page;
        });
    }

    // Guards opened_. browserPage() uses browser_ without it, which works because the tests call
    // it after authorize() has returned.
    std::mutex mutex_;
    std::vector<std::string> opened_;
    // A future from std::async waits for its task when destroyed. As the last member it goes
    // first, so the browser task ends before client and google are gone.
    std::future<std::string> browser_;
};

// Runs body and returns the text of the std::exception it throws. If nothing is thrown, it records
// a failure and returns "", so the calling test carries on.
template <typename Body>
std::string errorMessage(Body&& body) {
    try {
        body();
    } catch (const std::exception& error) {
        return error.what();
    }
    ADD_FAILURE() << "nothing thrown";
    return {};
}

// The client ID, the secret and the email have whitespace around them on purpose. The values
// expected below have none, so authorize() has to trim all three.
TEST(GoogleOAuthClientTest, SignInPlaysTheBrowserAndStoresTheRefreshTokenLast) {
    SignIn signIn;
    signIn.google.on("POST", "/token",
                     ScriptedResponse::json(200, R"({"access_token":"ya29.access","expires_in":3599,"refresh_token":"1//refresh",)"
                                                 R"("id_token":")" + idToken(R"({"email":"  person@example.com \n","sub":"1"})") + R"("})"));

    GoogleAuthorizedAccount account = signIn.client.authorize(" client-id.apps.example \n", " secret ");

    EXPECT_EQ(account.email, "person@example.com");
    EXPECT_EQ(account.scopes, GoogleOAuthClient::defaultScopes());

    // The consent page: its nine items, in order.
    ASSERT_EQ(signIn.openedURLs().size(), 1u);
    const std::string url = signIn.openedURLs()[0];
    ASSERT_TRUE(url.starts_with("https://accounts.example.test/o/oauth2/v2/auth?")) << url;
    // Kept as pairs first, because a map would lose the order that is compared next.
    Pairs items = formPairs(url.substr(url.find('?') + 1));
    std::vector<std::string> names;
    for (const auto& item : items) names.push_back(item.first);
    EXPECT_EQ(names, (std::vector<std::string>{"client_id", "redirect_uri", "response_type", "scope", "access_type",
                                               "prompt", "state", "code_challenge", "code_challenge_method"}));
    std::map<std::string, std::string> query(items.begin(), items.end());
    EXPECT_EQ(query["client_id"], "client-id.apps.example");
    EXPECT_TRUE(query["redirect_uri"].starts_with("http://127.0.0.1:"));
    EXPECT_NE(query["redirect_uri"], "http://127.0.0.1:0");
    EXPECT_EQ(query["redirect_uri"].find('/', 7), std::string::npos) << "no path, no trailing slash";
    EXPECT_EQ(query["response_type"], "code");
    EXPECT_EQ(query["scope"],
              "openid email profile https://www.googleapis.com/auth/gmail.readonly https://www.googleapis.com/auth/drive.readonly");
    // Looks at the undecoded URL, because the decoded scope would look the same if the spaces had
    // been left unencoded.
    EXPECT_NE(url.find("scope=openid%20email%20profile%20"), std::string::npos);
    EXPECT_EQ(query["access_type"], "offline");
    EXPECT_EQ(query["prompt"], "consent");
    // A UUID in text form: 32 hex digits and 4 hyphens.
    EXPECT_EQ(query["state"].size(), 36u);
    EXPECT_TRUE(vantrel::UUID::parse(query["state"]).has_value());
    EXPECT_EQ(query["state"], vantrel::UUID::parse(query["state"])->text()) << "upper-case canonical form";
    EXPECT_EQ(query["code_challenge_method"], "S256");

    // The code exchange carries the verifier behind the challenge and the same redirect address.
    auto tokenRequests = signIn.requestsTo("/token");
    // ASSERT rather than EXPECT, because the lines below index element 0.
    ASSERT_EQ(tokenRequests.size(), 1u);
    EXPECT_EQ(tokenRequests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    auto exchange = formMap(tokenRequests[0].body);
    // Comparing the whole map also rules out extra fields. The verifier is random, so here it is
    // compared with itself and checked against the challenge below. The code came in as
    // 4%2F0AfJohXn-code; it reads 4/0AfJohXn-code after one decoding only if the client decoded it
    // and then encoded it once.
    EXPECT_EQ(exchange, (std::map<std::string, std::string>{{"client_id", "client-id.apps.example"},
                                                            {"client_secret", "secret"},
                                                            {"code", "4/0AfJohXn-code"},
                                                            {"code_verifier", exchange["code_verifier"]},
                                                            {"grant_type", "authorization_code"},
                                                            {"redirect_uri", query["redirect_uri"]}}));
    // Ties the two requests together: the verifier sent to the token endpoint must hash to the
    // challenge on the consent page.
    EXPECT_EQ(GoogleOAuthClient::codeChallenge(exchange["code_verifier"]), query["code_challenge"]);

    EXPECT_TRUE(signIn.requestsTo("/oauth2/v2/userinfo").empty()) << "the ID token named the account";
    // The complete call list: one write under the trimmed client ID and no other recorded call.
    EXPECT_EQ(signIn.store->calls(), (std::vector<std::string>{"set refresh-token::client-id.apps.example"}));
    EXPECT_EQ(signIn.store->items().at("refresh-token::client-id.apps.example"), "1//refresh");
    // browserPage() waits for the browser thread, so the page is complete here.
    EXPECT_NE(signIn.browserPage().find("Google authorization received. Return to Vantrel to finish sign-in."),
              std::string::npos);
}

// The ID token has a sub but no email, which sends authorize() to the user-info endpoint with the
// access token it has just received.
TEST(GoogleOAuthClientTest, AccountFromUserInfoWhenTheIDTokenNamesNone) {
    SignIn signIn;
    signIn.google.on("POST", "/token",
                     ScriptedResponse::json(200, R"({"access_token":"ya29.access","refresh_token":"1//refresh","id_token":")" +
                                                     idToken(R"({"sub":"1"})") + R"("})"));
    signIn.google.on("GET", "/oauth2/v2/userinfo", ScriptedResponse::json(200, R"({"email":" user@example.com","id":"7"})"));

    // The third argument replaces the default scopes, which must reach the consent URL joined by
    // single spaces.
    auto account = signIn.client.authorize("client", " \n", std::vector<std::string>{"openid", "email"});

    EXPECT_EQ(account.email, " user@example.com") << "taken as the user-info call gives it";
    EXPECT_EQ(account.scopes, (std::vector<std::string>{"openid", "email"}));
    auto userInfo = signIn.requestsTo("/oauth2/v2/userinfo");
    ASSERT_EQ(userInfo.size(), 1u);
    EXPECT_EQ(userInfo[0].header("Authorization"), "Bearer ya29.access");
    const std::string url = signIn.openedURLs().at(0);
    EXPECT_EQ(formMap(url.substr(url.find('?') + 1)).at("scope"), "openid email");
    EXPECT_EQ(formMap(signIn.requestsTo("/token").at(0).body).count("client_secret"), 0u) << "blank secret is left out";
}

// The cases stop the sign-in at successive points, from the redirect to the keychain write. A
// token stored by an earlier sign-in must survive them all.
TEST(GoogleOAuthClientTest, FailedSignInsStoreNothing) {
    struct Case {
        const char* name;
        // No value leaves the route unscripted, which suits cases that end before the call. If the
        // call is made after all, the peer answers 404 and the expected message no longer matches.
        std::optional<ScriptedResponse> token;
        std::optional<ScriptedResponse> userInfo;
        std::string redirectQuery;  // after "?state=<state>&"
        // Makes the store reject the write although the exchange and the account lookup have
        // worked.
        bool refuseStore;
        std::string expectedMessage;
        // 0 where the redirect itself ends the sign-in, 1 where a code was exchanged, which also
        // rules out a retry.
        std::size_t expectedTokenRequests;
    };
    const std::string noEmail = idToken(R"({"sub":"1"})");
    // The two user-info cases get there by different ways: one token answer has an ID token
    // without an email, the other has no ID token at all. When the token endpoint refuses, its
    // body is expected word for word in the message.
    const std::vector<Case> cases = {
        {"consent refused", std::nullopt, std::nullopt, "error=access_denied", false,
         "Google token exchange failed: access_denied", 0},
        {"redirect without code", std::nullopt, std::nullopt, "scope=email", false,
         "Google OAuth didn't return an authorization code.", 0},
        {"token endpoint refuses", ScriptedResponse::json(400, R"({"error":"invalid_grant","error_description":"Bad Request"})"),
         std::nullopt, "code=c", false,
         R"(Google token exchange failed: {"error":"invalid_grant","error_description":"Bad Request"})", 1},
        {"no refresh token", ScriptedResponse::json(200, R"({"access_token":"a","id_token":")" + idToken(R"({"email":"a@b.c"})") + "\"}"),
         std::nullopt, "code=c", false,
         "Google didn't return a refresh token. Re-authorize and make sure the consent screen allows offline access.", 1},
        {"answer is not JSON", ScriptedResponse::text(200, "<html>"), std::nullopt, "code=c", false,
         "Google token response was malformed.", 1},
        {"answer without access token", ScriptedResponse::json(200, R"({"refresh_token":"r"})"), std::nullopt, "code=c", false,
         "Google token response was malformed.", 1},
        {"user info refused", ScriptedResponse::json(200, R"({"access_token":"a","refresh_token":"r","id_token":")" + noEmail + "\"}"),
         ScriptedResponse::json(401, R"({"error":"unauthorized"})"), "code=c", false, "Couldn't read Google account info.", 1},
        {"user info without email", ScriptedResponse::json(200, R"({"access_token":"a","refresh_token":"r"})"),
         ScriptedResponse::json(200, R"({"id":"7"})"), "code=c", false, "Couldn't read Google account info.", 1},
        {"keychain refuses", ScriptedResponse::json(200, R"({"access_token":"a","refresh_token":"r","id_token":")" + idToken(R"({"email":"a@b.c"})") + "\"}"),
         std::nullopt, "code=c", true,
         "Keychain add failed (-25308): Interactive Keychain access is currently blocked. Unlock the login Keychain and retry.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new peer, store and client per case, so request counts and stored items start afresh.
        SignIn signIn;
        // Must come before setFailure, which would make this write fail too.
        signIn.store->set("earlier-token", "refresh-token::client");
        if (c.token) signIn.google.on("POST", "/token", *c.token);
        if (c.userInfo) signIn.google.on("GET", "/oauth2/v2/userinfo", *c.userInfo);
        // The state is right in every case, so what fails is the rest of the redirect or a later
        // step.
        signIn.redirectTarget = [&c](const std::map<std::string, std::string>& items) {
            return "/?state=" + items.at("state") + "&" + c.redirectQuery;
        };
        if (c.refuseStore) {
            signIn.store->setFailure(InMemorySecretStore::Operation::set,
                                     KeychainStoreError::unexpectedStatus("add", -25308));
        }

        EXPECT_EQ(errorMessage([&] { signIn.client.authorize("client", "secret"); }), c.expectedMessage);

        EXPECT_EQ(signIn.requestsTo("/token").size(), c.expectedTokenRequests);
        EXPECT_LE(signIn.requestsTo("/oauth2/v2/userinfo").size(), 1u);
        // A failed sign-in neither deletes nor overwrites the old token.
        EXPECT_EQ(signIn.store->items().at("refresh-token::client"), "earlier-token");
        // The browser gets a page in the failing cases too, rather than a dropped connection.
        EXPECT_NE(signIn.browserPage().find("<h2>Google"), std::string::npos);
    }
}

// Two reasons to give up before the opener is called: a blank client ID and a port that is already
// taken.
TEST(GoogleOAuthClientTest, SignInThatCannotStartOpensNoPage) {
    {
        SignIn signIn;
        EXPECT_EQ(errorMessage([&] { signIn.client.authorize(" \n\t", "secret"); }),
                  "Add a Google OAuth Client ID in Settings first.");
        EXPECT_TRUE(signIn.openedURLs().empty());
    }
    {
        // Another sign-in holds the port.
        vantrel::OAuthRedirectListener holder(0, "other");
        auto store = std::make_shared<InMemorySecretStore>();
        bool opened = false;
        // holder still listens on the port it was given, so the client's own listener can't start
        // on the same number.
        GoogleOAuthClient client(std::make_shared<HttpClient>(), store, holder.port(), 10s,
                                 [&](const std::string&) { opened = true; });
        EXPECT_EQ(errorMessage([&] { client.authorize("client", ""); }),
                  "Couldn't start the local Google OAuth callback server. Make sure 127.0.0.1:8765 is free.");
        EXPECT_FALSE(opened);
    }
}

// A redirect with the wrong state must not end the sign-in. What ends it is the stop request, made
// once the browser has its page.
TEST(GoogleOAuthClientTest, CancelledOrTimedOutSignInStoresNothingAndFreesThePort) {
    SignIn signIn;
    std::stop_source cancel;
    std::uint16_t port = 0;
    signIn.afterPageLoaded = [&cancel] { cancel.request_stop(); };
    signIn.redirectTarget = [&](const std::map<std::string, std::string>& items) {
        port = static_cast<std::uint16_t>(std::stoi(items.at("redirect_uri").substr(17)));
        return "/?state=WRONG&code=stray";  // answered 400; the sign-in keeps waiting
    };
    EXPECT_EQ(errorMessage([&] { signIn.client.authorize("client", "secret", std::nullopt, cancel.get_token()); }),
              "Google sign-in cancelled.");
    // Also waits for the browser task, which refers to cancel. cancel is destroyed before signIn,
    // so the task must be over by the end of the test.
    EXPECT_NE(signIn.browserPage().find("Google login failed"), std::string::npos);
    EXPECT_TRUE(signIn.google.requests().empty());
    EXPECT_TRUE(signIn.store->calls().empty());
    // Listening on the same port works only if authorize() has closed its listener by the time it
    // throws.
    EXPECT_NO_THROW(vantrel::OAuthRedirectListener(port, "next"));

    auto store = std::make_shared<InMemorySecretStore>();
    // The opener does nothing, so no redirect arrives and the 100ms limit ends the wait.
    GoogleOAuthClient impatient(std::make_shared<HttpClient>(), store, 0, 100ms, [](const std::string&) {});
    EXPECT_EQ(errorMessage([&] { impatient.authorize("client", "secret"); }), "Google sign-in timed out — try again.");
    EXPECT_TRUE(store->calls().empty());
}

// The steps share one SignIn, so their order matters: refusals while no usable token is stored,
// then two refreshes, then failures of the endpoint and of the store.
TEST(GoogleOAuthClientTest, AccessTokensComeFromOneRefreshPerCall) {
    SignIn signIn;
    signIn.google.on("POST", "/token",
                     ScriptedResponse::json(200, R"({"access_token":"fresh","refresh_token":"rotated","id_token":"x.y"})"));

    EXPECT_EQ(errorMessage([&] { signIn.client.validAccessToken("client", "secret"); }),
              "Google didn't return a refresh token. Re-authorize and make sure the consent screen allows offline access.");
    // The secret comes first, the account second. An empty stored secret counts as a missing one.
    signIn.store->set("", "refresh-token::client");
    EXPECT_EQ(errorMessage([&] { signIn.client.validAccessToken("client", "secret"); }),
              "Google didn't return a refresh token. Re-authorize and make sure the consent screen allows offline access.");
    EXPECT_EQ(errorMessage([&] { signIn.client.validAccessToken("  ", "secret"); }),
              "Add a Google OAuth Client ID in Settings first.");
    // The three refusals above were decided without asking the token endpoint.
    EXPECT_TRUE(signIn.google.requests().empty());

    signIn.store->set("1//stored", "refresh-token::client");
    EXPECT_EQ(signIn.client.validAccessToken(" client\n", " secret "), "fresh");
    // Gets the same text as the call before but must send its own request, as the count of 2
    // shows: access tokens aren't cached.
    EXPECT_EQ(signIn.client.validAccessToken("client", ""), "fresh");
    auto refreshes = signIn.requestsTo("/token");
    ASSERT_EQ(refreshes.size(), 2u);
    EXPECT_EQ(formMap(refreshes[0].body), (std::map<std::string, std::string>{{"client_id", "client"},
                                                                               {"client_secret", "secret"},
                                                                               {"grant_type", "refresh_token"},
                                                                               {"refresh_token", "1//stored"}}));
    EXPECT_EQ(formMap(refreshes[1].body).count("client_secret"), 0u);
    EXPECT_EQ(signIn.store->items().at("refresh-token::client"), "1//stored") << "a rotated token in the answer is ignored";

    // Scripting the route again replaces the earlier answer, so the next refresh gets the 401.
    signIn.google.on("POST", "/token", ScriptedResponse::json(401, R"({"error":"invalid_grant"})"));
    EXPECT_EQ(errorMessage([&] { signIn.client.validAccessToken("client", "secret"); }),
              R"(Google token exchange failed: {"error":"invalid_grant"})");

    // An unreadable store must report its own error. Taken for a missing token, it would send the
    // user through authorization again for nothing.
    signIn.store->setFailure(InMemorySecretStore::Operation::read, KeychainStoreError::unexpectedStatus("read", -25291));
    EXPECT_EQ(errorMessage([&] { signIn.client.validAccessToken("client", "secret"); }),
              "Keychain read failed (-25291): Keychain is currently unavailable.");
}

TEST(GoogleOAuthClientTest, DisconnectForgetsOnlyThatClientsToken) {
    auto store = std::make_shared<InMemorySecretStore>();
    GoogleOAuthClient client(std::make_shared<HttpClient>(), store, 0, 1s, [](const std::string&) {});
    store->set("a", "refresh-token::one");
    store->set("b", "refresh-token::two");
    // A blank ID, a padded one and one that was never stored; the last must not throw.
    client.disconnect(" \n");
    client.disconnect(" one ");
    client.disconnect("never-signed-in");
    EXPECT_EQ(store->items(), (std::map<std::string, std::string>{{"refresh-token::two", "b"}}));
    EXPECT_EQ(store->calls().back(), "delete refresh-token::never-signed-in");
    // Two writes by the test itself plus two deletes.
    EXPECT_EQ(store->calls().size(), 4u) << "a blank client ID touches nothing";
}

TEST(GoogleOAuthClientTest, VerifierChallengeAndFormEncoding) {
    // 26 + 26 + 10 + 4 = 66 characters, the set PKCE allows in a verifier.
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~";
    std::set<char> seen;
    std::set<std::string> verifiers;
    // 200 verifiers of 64 characters make 12800 draws, about 194 for each of the 66 characters.
    // One that never turns up therefore points to the way characters are picked, not to chance.
    for (int i = 0; i < 200; ++i) {
        std::string verifier = GoogleOAuthClient::randomVerifier();
        ASSERT_EQ(verifier.size(), 64u);
        for (char c : verifier) {
            ASSERT_NE(alphabet.find(c), std::string::npos) << verifier;
            seen.insert(c);
        }
        verifiers.insert(verifier);
        std::string challenge = GoogleOAuthClient::codeChallenge(verifier);
        // SHA-256 gives 32 bytes, which Base64 writes as 44 characters with one '='. Without the
        // padding 43 remain.
        EXPECT_EQ(challenge.size(), 43u);
        EXPECT_EQ(challenge.find_first_of("=+/"), std::string::npos);
    }
    EXPECT_EQ(verifiers.size(), 200u);
    EXPECT_EQ(seen.size(), alphabet.size()) << "every character turns up, the last ones too";
    // The worked example of the PKCE standard.
    EXPECT_EQ(GoogleOAuthClient::codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

    // The pair with the empty value is dropped, names are encoded like values, é becomes its two
    // UTF-8 bytes, and ~._- pass unchanged.
    EXPECT_EQ(GoogleOAuthClient::formBody({{"client_id", "a b+c/d:é"}, {"client_secret", ""}, {"x&y", "1=2~._-"}}),
              "client_id=a%20b%2Bc%2Fd%3A%C3%A9&x%26y=1%3D2~._-");
    EXPECT_EQ(GoogleOAuthClient::refreshTokenAccount(" \tid.apps\r\n"), "refresh-token::id.apps");
}

TEST(GoogleOAuthClientTest, EmailFromIDToken) {
    // The email comes from the second non-empty piece between the dots and is trimmed; two pieces
    // are enough, as the third case shows. A blank or numeric email, an array as payload, or a
    // payload that isn't JSON or Base64 gives no value rather than an exception.
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
        {idToken(R"({"email":" a@b.c "})"), "a@b.c"},
        {"." + base64URL(R"({"email":"x@y.z"})") + "..", std::nullopt},  // one piece only once empties go
        {base64URL("{}") + "." + base64URL(R"({"email":"x@y.z"})"), "x@y.z"},
        {idToken(R"({"email":"   "})"), std::nullopt},
        {idToken(R"({"email":7})"), std::nullopt},
        {idToken(R"(["email"])"), std::nullopt},
        {idToken("not json"), std::nullopt},
        {"header.!!!.sig", std::nullopt},
        {"header", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [token, expected] : cases) {
        EXPECT_EQ(GoogleOAuthClient::emailFromIDToken(token), expected) << token.value_or("<none>");
    }
}

}  // namespace

namespace {

TEST(GoogleOAuthClientTest, DefaultOpenerHandsTheAddressToXdgOpen) {
    vantrel::testing::TempDir dir;
    const auto marker = dir / "opened";
    // The script writes under a .tmp name and then renames the file, so the marker appears with
    // its full content and the poll below can't catch it half written.
    vantrel::testing::writeFile(dir / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + marker.string() + ".tmp'\nmv '" +
                                                      marker.string() + ".tmp' '" + marker.string() + "'\n");
    std::filesystem::permissions(dir / "xdg-open", std::filesystem::perms::owner_all);
    const char* previous = std::getenv("PATH");
    // Copied at once, because the setenv below can invalidate the pointer from getenv.
    const std::string savedPath = previous != nullptr ? previous : "";
    // The script's folder comes before the system folders, so a real xdg-open there isn't found
    // first. /usr/bin and /bin stay in the list because the script needs mv.
    setenv("PATH", ("relative/bin:" + dir.path().string() + ":/usr/bin:/bin").c_str(), 1);
    const std::string url = "https://accounts.example.test/o/oauth2/v2/auth?state=a%20b&x=$(touch%20pwned)";
    vantrel::openInDefaultBrowser(url);
    // Restored before the assertions: a failing ASSERT leaves the function, and later tests would
    // inherit the changed PATH.
    setenv("PATH", savedPath.c_str(), 1);

    // The opener runs detached: on a busy machine the shell script may take seconds to start.
    ASSERT_TRUE(vantrel::testing::pollUntil([&] { return std::filesystem::exists(marker); }));
    EXPECT_EQ(vantrel::testing::readFile(marker), url) << "passed as one argument, no shell in between";
}

}  // namespace
