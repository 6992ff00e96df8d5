/*
 * Drives the client profile tab of the settings screen and checks that edits reach the store and
 * that store changes reach the screen. The fixture opens the settings, SetUp() switches to the
 * tab, and edit() then plays the part of a row's field while setAccount() changes the settings
 * behind the screen. Results are read back from the store, from signal counts and from the
 * properties of items found by name. The sign-in states are set directly, with no browser or
 * network involved in the test code.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "SettingsScreenFixture.h"

namespace vantrel {
namespace {

using testing::findUnder;
using testing::isBlank;
using testing::itemsWithoutAccessibleName;
using testing::saveScreenshot;

class ClientProfileTabTest : public testing::SettingsScreenFixture {
protected:
    // A failed ASSERT inside the base SetUp() leaves just that function, so the check for a fatal
    // failure is what stops this one from clicking in a screen that did not open.
    void SetUp() override {
        SettingsScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        click(item("clientProfileTabButton"));
        ASSERT_TRUE(item("clientProfileTabSlot")->isVisible());
    }

    // What a person typing into a row's field reports.
    void edit(const QString& row, const QString& text) {
        // Raises the row's textEdited signal directly, so the row needs no focus and gets no key
        // events. A failure here ends edit(), not the test that called it.
        ASSERT_TRUE(QMetaObject::invokeMethod(item(row), "textEdited", Q_ARG(QString, text)));
    }

    QString text(const QString& name) { return item(name)->property("text").toString(); }
    // The rows share the name settingStatus for this label, so the search has to start at the row.
    QString status(const QString& row) { return item("settingStatus", item(row))->property("text").toString(); }

    void setAccount(const std::string& email, std::vector<std::string> scopes) {
        editSettings([&](AppSettings& settings) {
            settings.googleAccount.connectedEmail = email;
            settings.googleAccount.grantedScopes = std::move(scopes);
        });
    }
};

TEST_F(ClientProfileTabTest, TheClientNameReplacesOnlyTheNameAndOnlyWhenItChanges) {
    const ClientProfileDocument before = store().clientProfile();
    QSignalSpy changed(&store(), SIGNAL(clientProfileChanged()));
    // The signature is given as a string and is matched at run time; without this check a misspelt
    // signal would give a spy that stays at 0, and the first count below would pass for the wrong
    // reason.
    ASSERT_TRUE(changed.isValid());

    edit("clientNameRow", QString::fromStdString(before.clientProfile.clientName));
    EXPECT_EQ(changed.count(), 0);

    edit("clientNameRow", "Acme Studio");
    EXPECT_EQ(changed.count(), 1);
    // Comparing with a copy that differs in one field shows that the edit left the rest of the
    // document alone.
    ClientProfileDocument expected = before;
    expected.clientProfile.clientName = "Acme Studio";
    EXPECT_EQ(store().clientProfile(), expected);
    EXPECT_EQ(item("settingField", item("clientNameRow"))->property("text").toString(), "Acme Studio");
}

TEST_F(ClientProfileTabTest, GoogleFieldsWriteTheLiveSettingsAndStatusesReadTheRawValue) {
    // Start from empty values, where the two rows word their status differently.
    edit("googleClientIDRow", "");
    edit("googleClientSecretRow", "");
    EXPECT_EQ(status("googleClientIDRow"), "Not set");
    EXPECT_EQ(status("googleClientSecretRow"), "Empty");
    EXPECT_TRUE(item("googleClientIDHint")->isVisible());

    // Spaces are a value: "Set", while the hint (which trims) still asks for an ID.
    edit("googleClientIDRow", "   ");
    edit("googleClientSecretRow", " ");
    EXPECT_EQ(store().appSettings().googleAccount.clientID, "   ");
    EXPECT_EQ(status("googleClientIDRow"), "Set");
    EXPECT_EQ(status("googleClientSecretRow"), "Set");
    EXPECT_TRUE(item("googleClientIDHint")->isVisible());
    EXPECT_EQ(item("googleClientIDHint")->property("color").value<QColor>().name(), "#ff9500");

    edit("googleClientIDRow", "id.apps.googleusercontent.com");
    EXPECT_FALSE(item("googleClientIDHint")->isVisible());

    edit("gmailQueryRow", "from:billing");
    edit("driveQueryRow", "name contains 'invoice'");
    EXPECT_EQ(store().appSettings().googleAccount.gmailQuery, "from:billing");
    EXPECT_EQ(store().appSettings().googleAccount.driveQuery, "name contains 'invoice'");
    EXPECT_EQ(item("rowCaption", item("googleClientSecretRow"))->property("text").toString(),
              "Stored in app-settings.json on this computer.");
}

TEST_F(ClientProfileTabTest, TheAccountRowFollowsTheSignedInAccount) {
    // An email of spaces counts as signed out, unlike the client ID above, where spaces count as
    // set.
    setAccount("   ", {});
    EXPECT_EQ(text("googleAccountTitle"), "Not signed in");
    EXPECT_FALSE(item("googleDisconnectButton")->isVisible());
    EXPECT_EQ(text("googleSignInButton"), "Sign in with Google");
    EXPECT_EQ(item("googleSignInButton")->property("variant").toString(), "primary");
    EXPECT_FALSE(item("grantedScopesRows")->isVisible());
    scrollTo(item("googleAccountRow"));
    EXPECT_FALSE(isBlank(saveScreenshot(window, "settings-profile-signed-out")));

    setAccount("ana@example.com", {"openid", "https://www.googleapis.com/auth/gmail.readonly",
                                   "https://www.googleapis.com/auth/drive.readonly"});
    EXPECT_EQ(text("googleAccountTitle"), "Connected as ana@example.com");
    EXPECT_TRUE(item("googleDisconnectButton")->isVisible());
    EXPECT_EQ(text("googleSignInButton"), "Sign in again");
    QQuickItem* scopes = item("grantedScopesRows");
    EXPECT_TRUE(scopes->isVisible());
    // The three scopes share one row, joined by line breaks, so the count is 1 and not 3.
    EXPECT_EQ(scopes->property("count").toInt(), 1);
    EXPECT_EQ(item("formValue", scopes)->property("text").toString(),
              "openid\nhttps://www.googleapis.com/auth/gmail.readonly\nhttps://www.googleapis.com/auth/drive.readonly");
    EXPECT_TRUE(text("googleRedirectFootnote").contains("`http://127.0.0.1:8765`"));
    scrollTo(item("googleAccountRow"));
    EXPECT_FALSE(isBlank(saveScreenshot(window, "settings-profile-signed-in")));
    EXPECT_TRUE(itemsWithoutAccessibleName(window).isEmpty())
        << itemsWithoutAccessibleName(window).join(", ").toStdString();
}

TEST_F(ClientProfileTabTest, APressWhileSigningInOnlyCancels) {
    store().setAuthorizingGoogle(true);
    QQuickItem* button = item("googleSignInButton");
    EXPECT_EQ(button->property("text").toString(), "Cancel sign-in");
    EXPECT_EQ(button->property("variant").toString(), "secondary");

    // Created after the flag was raised, so the count covers the press alone: true to false is 1,
    // and a press that also began a new sign-in would add another change.
    QSignalSpy authorizing(&store(), SIGNAL(isAuthorizingGoogleChanged()));
    click(button);
    EXPECT_FALSE(store().isAuthorizingGoogle());
    EXPECT_EQ(authorizing.count(), 1);
    EXPECT_EQ(button->property("text").toString(), "Sign in with Google");
}

}  // namespace
}  // namespace vantrel
