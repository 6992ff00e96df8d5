/*
 * Drives a DashboardStore through Google sign-in, cancellation and sign-out without a real browser
 * or Google server. The store's OAuth client hands its consent URL to FakeBrowser, which takes the
 * redirect address and state from the query and requests that address itself. The client then
 * trades the code for tokens at the fake peer, whose reply is scripted in the test. Outcomes come
 * back to the store through the Qt event loop, so the tests wait on signals or poll before
 * checking. Settings and peer replies have to be in place before the store is made or the sign-in
 * starts.
 */
#include <openssl/evp.h>

#include <atomic>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QtTest/QtTest>

#include "StoreFixture.h"
#include "services/GoogleOAuthClient.h"
#include "services/HttpClient.h"
#include "support/StateTimeout.h"

using namespace vantrel;
using vantrel::testing::ScriptedResponse;
using vantrel::testing::StoreFixture;
using vantrel::testing::kStateTimeoutMs;

namespace {

// Turns each %XX into the byte with that hex value, so "a%2Fb" becomes "a/b". A '%' with fewer
// than two characters after it is copied as it stands, and so is '+', which is not read as a
// space. Two characters that do not start a hex number make std::stoi throw.
std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Splits the text after the first '?' into decoded names and values. The splitting comes before
// the decoding, so an encoded '&' or '=' inside a value, as in a nested redirect address, does not
// cut it in two. A name that occurs twice keeps its last value.
std::map<std::string, std::string> queryItems(const std::string& url) {
    std::map<std::string, std::string> items;
    std::string_view rest = std::string_view(url).substr(url.find('?') + 1);
    while (!rest.empty()) {
        const std::string_view item = rest.substr(0, rest.find('&'));
        const std::size_t equals = item.find('=');
        items[percentDecoded(item.substr(0, equals))] = percentDecoded(item.substr(equals + 1));
        // The last item is as long as what remains, which ends the loop. Otherwise the item and
        // its '&' are skipped: from "a=1&b=2" the first round leaves "b=2".
        rest = item.size() == rest.size() ? std::string_view() : rest.substr(item.size() + 1);
    }
    return items;
}

std::string base64URL(std::string_view data) {
    // EVP_EncodeBlock writes four characters for every three bytes begun, plus a closing NUL, and
    // the extra byte makes room for that NUL. Two input bytes need 4 * ((2 + 2) / 3) + 1 = 5.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    // The returned length leaves out the NUL, so this cuts it off before the padding is looked for
    // at the end of the string.
    out.resize(static_cast<std::size_t>(n));
    // The URL-safe alphabet has '-' and '_' in place of '+' and '/', and JWT parts carry no '='
    // padding. A single byte "a" goes from "YQ==" to "YQ".
    for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
    while (!out.empty() && out.back() == '=') out.pop_back();
    return out;
}

// Plays the user's browser: shown a consent page, it follows the redirect at once, later (when
// told), or never.
class FakeBrowser {
public:
    // What happens to one opened consent page: requested at once, kept until visitPending(), or
    // counted and then dropped, which leaves the sign-in waiting.
    enum class Visit { now, later, never };

    // Called by the OAuth client when it wants the consent page shown. A URL without redirect_uri
    // or state makes at() throw before anything is counted. Each call uses up one planned visit,
    // in order.
    void open(const std::string& url) {
        const auto items = queryItems(url);
        // The state goes back unchanged, because an OAuth client uses it to match the redirect to
        // the sign-in it started. The code can be any text, since the peer's scripted reply does
        // not depend on it.
        const std::string target = items.at("redirect_uri") + "/?state=" + items.at("state") + "&code=test-code";
        std::lock_guard lock(mutex_);
        ++opened_;
        // With the plan used up or never set, the browser follows the redirect at once, so a test
        // for a plain sign-in need not plan anything.
        const Visit visit = plan_.empty() ? Visit::now : plan_.front();
        if (!plan_.empty()) plan_.pop_front();
        // The future has to be stored. One returned by std::async blocks in its destructor until
        // the task ends, so dropping it here would hold up the caller, with the mutex locked,
        // until the redirect was answered.
        if (visit == Visit::now) visits_.push_back(visitLater(target));
        if (visit == Visit::later) pending_.push_back(target);
    }
    void plan(std::deque<Visit> visits) {
        std::lock_guard lock(mutex_);
        plan_ = std::move(visits);
    }
    // Lets the test decide when the redirects held back by Visit::later arrive. The list is
    // emptied afterwards, so a second call does not request the same target again.
    void visitPending() {
        std::lock_guard lock(mutex_);
        for (const auto& target : pending_) visits_.push_back(visitLater(target));
        pending_.clear();
    }
    int opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }

private:
    // Like a browser: the page loads while the application keeps waiting.
    static std::future<void> visitLater(std::string target) {
        // The async policy forces a thread of its own. A deferred task would not run until someone
        // waited on the future, and the sign-in would get no redirect. The target is moved into
        // the task, which therefore does not depend on the browser object.
        return std::async(std::launch::async, [target = std::move(target)] {
            HttpRequest request;
            request.url = target;
            try {
                HttpClient().send(request);
            } catch (const std::exception&) {
                // a sign-in that already ended no longer listens
            }
        });
    }

    // Guards the fields below, which are shared by the thread that calls open() and the test
    // thread that plans, polls and releases visits. It is mutable so that opened() can lock it
    // while const.
    mutable std::mutex mutex_;
    int opened_ = 0;
    std::deque<Visit> plan_;
    std::vector<std::string> pending_;
    // Destroying these futures waits for their requests to end, so no visit outlives the browser.
    std::vector<std::future<void>> visits_;
};

// The store with Google's token endpoint at the fake peer and a browser the test plays.
class GoogleFixture : public StoreFixture {
public:
    GoogleFixture() {
        // Only stores the hook. The peer's URLs and the browser are looked up when it runs, and it
        // captures this, so the fixture has to stay where it is while the store exists.
        adjust = [this](DashboardServices& services) {
            // The consent address is not requested by anyone: FakeBrowser just reads its query.
            // The token and user info addresses lead to the local peer.
            GoogleOAuthEndpoints endpoints{"https://accounts.example.test/o/oauth2/v2/auth",
                                           environment.peer.url("/token"), environment.peer.url("/oauth2/v2/userinfo")};
            services.googleOAuthClient = std::make_shared<GoogleOAuthClient>(
                std::make_shared<HttpClient>(), environment.secrets, std::uint16_t{0}, std::chrono::seconds(30),
                [this](const std::string& url) { browser->open(url); }, endpoints);
        };
    }

    // Scripts a successful token reply. The ID token has the three dot-separated parts of a JWT,
    // but its last part is fixed text and not a signature over the others. The email is pasted
    // into the JSON as it is, so it must not contain characters that need escaping. No reply is
    // scripted for user info, which makes this payload the one place the address comes from.
    void answerTokens(const std::string& email) {
        const std::string idToken =
            base64URL(R"({"alg":"RS256"})") + "." + base64URL(R"({"email":")" + email + R"(","sub":"1"})") + ".c2ln";
        environment.peer.on("POST", "/token",
                            ScriptedResponse::json(200, R"({"access_token":"ya29.a","refresh_token":"1//refresh",)"
                                                        R"("id_token":")" + idToken + R"("})"));
    }

    // Starts from defaults without a built-in client, so the client ID is exactly the one passed
    // in. signingOut() also passes an empty one.
    AppSettings settingsWithClient(const std::string& clientID) const {
        AppSettings settings = AppSettings::defaults(BuiltInGoogleClient{});
        settings.googleAccount.clientID = clientID;
        settings.googleAccount.clientSecret = "client-secret";
        return settings;
    }

    // Loads through a new AppSettingsStore, so the result shows what was saved and not what the
    // DashboardStore holds in memory. Call it after the save has finished.
    AppSettings settingsOnDisk() { return AppSettingsStore(environment.secrets, BuiltInGoogleClient{}).load(); }

    // Made before the store and gone after it: the sign-in thread calls into it.
    std::shared_ptr<FakeBrowser> browser = std::make_shared<FakeBrowser>();
};

bool waitForSave(DashboardStore& store) {
    // The spy starts counting here, so call this straight after the action that leads to the save,
    // before the event loop runs again. A signal emitted earlier would be missed and the wait
    // would time out. Both a timeout and a save reported as failed give false.
    QSignalSpy saved(&store, &DashboardStore::appSettingsSaveFinished);
    return saved.wait(kStateTimeoutMs) && saved.front().front().toBool();
}

}  // namespace

class DashboardStoreGoogleTest : public QObject {
    Q_OBJECT

private slots:
    void aSignInRecordsTheAccountAndSavesIt() {
        GoogleFixture fixture;
        fixture.answerTokens("person@example.com");
        fixture.writeSettings(fixture.settingsWithClient("client-id"));
        DashboardStore& store = fixture.makeStore();
        QVERIFY(!store.appSettings().gmailAuthorized);
        // Put there so that the check after connecting proves a new sign-in clears an old message.
        store.setLastErrorMessage("An earlier problem");

        QSignalSpy saved(&store, &DashboardStore::appSettingsSaveFinished);
        store.connectGoogleAccount();
        // Checked before the event loop runs again: the flag is set by the call itself, not by the
        // worker.
        QVERIFY(store.isAuthorizingGoogle());
        QVERIFY(!store.lastErrorMessage());
        QVERIFY(saved.wait(kStateTimeoutMs));

        QVERIFY(!store.isAuthorizingGoogle());
        QCOMPARE(store.appSettings().googleAccount.connectedEmail, std::string("person@example.com"));
        // The scripted reply names no scopes, and the requested default ones are then recorded as
        // granted.
        QCOMPARE(store.appSettings().googleAccount.grantedScopes, GoogleOAuthClient::defaultScopes());
        QVERIFY(store.appSettings().gmailAuthorized);
        const AppSettings onDisk = fixture.settingsOnDisk();
        QCOMPARE(onDisk.googleAccount.connectedEmail, std::string("person@example.com"));
        QCOMPARE(onDisk.googleAccount.grantedScopes, GoogleOAuthClient::defaultScopes());
        // The refresh token is filed in the secret store under a key derived from the client ID,
        // which is also the key that signing out deletes.
        QCOMPARE(fixture.environment.secrets->items().at(GoogleOAuthClient::refreshTokenAccount("client-id")),
                 std::string("1//refresh"));
        QVERIFY(!store.lastErrorMessage());
    }

    void aFailedSignInKeepsTheAccountAndShowsTheClientsMessage() {
        GoogleFixture fixture;
        fixture.environment.peer.on("POST", "/token", ScriptedResponse::json(400, R"({"error":"invalid_grant"})"));
        AppSettings settings = fixture.settingsWithClient("client-id");
        settings.googleAccount.connectedEmail = "old@example.com";
        // Differs from the default scopes, so a failed sign-in that overwrote them would show up
        // in the comparison below.
        settings.googleAccount.grantedScopes = {"openid"};
        fixture.writeSettings(settings);
        DashboardStore& store = fixture.makeStore();
        // Taken from the store and not from the settings written above, so that whatever loading
        // may change does not count as a difference.
        const AppSettings before = store.appSettings();

        store.connectGoogleAccount();
        fixture.settle();

        QVERIFY(!store.isAuthorizingGoogle());
        QVERIFY(store.lastErrorMessage());
        QVERIFY(store.lastErrorMessage()->find("invalid_grant") != std::string::npos);
        QCOMPARE(store.appSettings(), before);
    }

    void withoutAClientIDTheSignInFailsBeforeTheBrowserOpens() {
        GoogleFixture fixture;
        // No settings are written first, so the store starts without a client ID.
        DashboardStore& store = fixture.makeStore();
        QVERIFY(store.appSettings().googleAccount.clientID.empty());

        store.connectGoogleAccount();
        fixture.settle();

        QCOMPARE(store.lastErrorMessage(), std::optional<std::string>("Add a Google OAuth Client ID in Settings first."));
        QVERIFY(!store.isAuthorizingGoogle());
        QCOMPARE(fixture.browser->opened(), 0);
    }

    void connectingDuringASignInCancelsItWithoutAMessage() {
        GoogleFixture fixture;
        // Without a redirect the first sign-in stays open until the second call ends it.
        fixture.browser->plan({FakeBrowser::Visit::never});
        fixture.writeSettings(fixture.settingsWithClient("client-id"));
        DashboardStore& store = fixture.makeStore();
        const AppSettings before = store.appSettings();

        store.connectGoogleAccount();
        // Waits for the page to open, so that the cancellation meets a sign-in already under way.
        QTRY_COMPARE_WITH_TIMEOUT(fixture.browser->opened(), 1, kStateTimeoutMs);
        store.setLastErrorMessage("Shown meanwhile");
        store.connectGoogleAccount();
        QVERIFY(!store.isAuthorizingGoogle());
        QVERIFY(!store.lastErrorMessage());

        // Lets the cancelled sign-in's outcome reach the store, then checks again that it brought
        // neither a message nor a changed account.
        fixture.settle();
        QVERIFY(!store.isAuthorizingGoogle());
        QVERIFY(!store.lastErrorMessage());
        QCOMPARE(store.appSettings(), before);
        // Still one page: the second call only cancelled and did not start another sign-in.
        QCOMPARE(fixture.browser->opened(), 1);
    }

    void aNewSignInSurvivesTheEndOfTheOneCancelledBeforeIt() {
        GoogleFixture fixture;
        fixture.answerTokens("second@example.com");
        // The first sign-in gets no redirect and the second gets one on demand, so the second is
        // certain to be still waiting when the first one's outcome arrives.
        fixture.browser->plan({FakeBrowser::Visit::never, FakeBrowser::Visit::later});
        fixture.writeSettings(fixture.settingsWithClient("client-id"));
        DashboardStore& store = fixture.makeStore();

        store.connectGoogleAccount();
        QTRY_COMPARE_WITH_TIMEOUT(fixture.browser->opened(), 1, kStateTimeoutMs);
        // The event loop does not run between these two calls, so the store is already in the new
        // sign-in when it hears of the old one's end.
        store.cancelGoogleAuthorization();
        store.connectGoogleAccount();
        QTRY_COMPARE_WITH_TIMEOUT(fixture.browser->opened(), 2, kStateTimeoutMs);
        // The cancelled sign-in's task has ended and handed its outcome over; the new one waits.
        QTRY_COMPARE_WITH_TIMEOUT(store.activeWorkerCount(), 1, kStateTimeoutMs);
        // Delivers what the ended worker posted. Without this the next check could pass simply
        // because the late outcome had not been handled yet.
        QCoreApplication::sendPostedEvents();
        QVERIFY(store.isAuthorizingGoogle());

        fixture.browser->visitPending();
        QVERIFY(waitForSave(store));
        QVERIFY(!store.isAuthorizingGoogle());
        QCOMPARE(store.appSettings().googleAccount.connectedEmail, std::string("second@example.com"));
        QVERIFY(!store.lastErrorMessage());
    }

    void signingOut_data() {
        // gmailAuthorized is the value expected after signing out. A Gmail token entered by hand
        // keeps it true, since that token does not belong to the Google account.
        QTest::addColumn<QString>("clientID");
        QTest::addColumn<QString>("gmailToken");
        QTest::addColumn<bool>("gmailAuthorized");
        QTest::newRow("stored token") << "client-id" << "" << false;
        QTest::newRow("manual Gmail token kept") << "client-id" << "ya29.manual" << true;
        // The secret store holds a token for "client-id" alone, so here the deletion finds nothing
        // and signing out must still succeed.
        QTest::newRow("no token stored") << "other-client" << "" << false;
        QTest::newRow("no client ID") << "" << "" << false;
    }

    void signingOut() {
        QFETCH(QString, clientID);
        QFETCH(QString, gmailToken);
        QFETCH(bool, gmailAuthorized);
        GoogleFixture fixture;
        const std::string account = GoogleOAuthClient::refreshTokenAccount("client-id");
        // Stored under "client-id" in every row, whatever client the settings name, so the last
        // check can tell whether the right token was removed.
        fixture.environment.secrets->set("1//refresh", account);
        AppSettings settings = fixture.settingsWithClient(clientID.toStdString());
        settings.googleAccount.connectedEmail = "person@example.com";
        settings.googleAccount.grantedScopes = GoogleOAuthClient::defaultScopes();
        settings.gmailAccessToken = gmailToken.toStdString();
        fixture.writeSettings(settings);
        DashboardStore& store = fixture.makeStore();
        // True in all four rows, including the one with neither a client ID nor a Gmail token,
        // where the connected account's details suffice.
        QVERIFY(store.appSettings().gmailAuthorized);
        // Marks where the sign-out begins in the call log, so that calls made during setup and
        // start-up are not counted.
        const std::size_t callsBefore = fixture.environment.secrets->calls().size();

        store.disconnectGoogleAccount();
        QVERIFY(waitForSave(store));

        QCOMPARE(store.appSettings().googleAccount.connectedEmail, std::string());
        QVERIFY(store.appSettings().googleAccount.grantedScopes.empty());
        QCOMPARE(store.appSettings().gmailAuthorized, gmailAuthorized);
        const AppSettings onDisk = fixture.settingsOnDisk();
        QCOMPARE(onDisk.googleAccount.connectedEmail, std::string());
        QVERIFY(onDisk.googleAccount.grantedScopes.empty());
        QVERIFY(!store.lastErrorMessage());
        const auto calls = fixture.environment.secrets->calls();
        // Exactly one deletion under the key for the row's client ID. With an empty ID none is
        // expected.
        const bool deleted = std::count(calls.begin() + static_cast<std::ptrdiff_t>(callsBefore), calls.end(),
                                        "delete " + GoogleOAuthClient::refreshTokenAccount(clientID.toStdString())) == 1;
        QCOMPARE(deleted, !clientID.isEmpty());
        // The token is gone in the two rows that use "client-id" and untouched in the other two.
        QCOMPARE(fixture.environment.secrets->items().count(account) == 0, clientID == "client-id");
    }

    void aRefusedSignOutKeepsTheAccountShown() {
        GoogleFixture fixture;
        AppSettings settings = fixture.settingsWithClient("client-id");
        settings.googleAccount.connectedEmail = "person@example.com";
        fixture.writeSettings(settings);
        DashboardStore& store = fixture.makeStore();
        // Set after the store is made and for deletions alone, so loading the settings is not
        // disturbed.
        fixture.environment.secrets->setFailure(InMemorySecretStore::Operation::deleteItem,
                                                KeychainStoreError::unexpectedStatus("delete", -25293));

        store.disconnectGoogleAccount();
        fixture.settle();

        // The account is still shown because its token could not be deleted. Clearing it would
        // hide a token that may still be stored.
        QVERIFY(store.lastErrorMessage());
        QCOMPARE(store.appSettings().googleAccount.connectedEmail, std::string("person@example.com"));
    }
};

// Provides a main() with a QCoreApplication, whose event loop delivers the queued signals without
// a display. The .moc include is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(DashboardStoreGoogleTest)
#include "DashboardStoreGoogleTest.moc"
