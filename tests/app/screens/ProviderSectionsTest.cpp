/*
 * Checks how the hosted and the local provider sections show a connection status, and how the
 * local one treats its address field and installed models. Most tests set the status straight in
 * the store and read the items without waiting, so the sections have to follow the store at once.
 * The blank key test instead clicks the verify button and waits for the store's verdict to come
 * back to the badge.
 */
#include <gtest/gtest.h>

#include "SettingsScreenFixture.h"

namespace vantrel {
namespace {

using testing::findUnder;
using testing::isBlank;
using testing::itemsWithoutAccessibleName;
using testing::saveScreenshot;

// Stops right before the address; the tests add the field's text and the closing full stop.
const QString kQuickFixStart =
    "Quick fix: open Local LLM and tap \"Enable local AI\" so Vantrel launches the service from its own "
    "local-llm/models \u2014 or confirm your existing Ollama service is running at ";

// The helpers take a section because both sections use the same names for their badge, button and
// field parts.
class ProviderSectionsTest : public testing::SettingsScreenFixture {
protected:
    QQuickItem* hosted() { return item("anthropicSettingsSection"); }
    QQuickItem* local() { return item("ollamaSettingsSection"); }

    QString badge(QQuickItem* section) {
        return item("badgeText", item("connectionBadge", section))->property("text").toString();
    }
    QQuickItem* button(QQuickItem* section) { return item("verifyConnectionButton", section); }
    QQuickItem* note(QQuickItem* section) {
        // The note is the one part named differently in each section. Whatever is not the hosted
        // section is taken for the local one.
        return item(section == hosted() ? "anthropicFailureNote" : "ollamaFailureNote", section);
    }
    QString noteText(QQuickItem* section, const QString& name) {
        return item(name, note(section))->property("text").toString();
    }

    // Replaces the URL field's text through the keyboard.
    void typeURL(const QString& text) {
        QQuickItem* field = item("settingField", local());
        scrollTo(field);
        field->forceActiveFocus();
        // Select all and Backspace empty the field first, so typing an empty text just clears it.
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window, Qt::Key_Backspace);
        // toLatin1() gives 0 for a character outside Latin-1, so the text must keep to characters
        // that a key click can carry.
        for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
        waitForFrame(window);
    }
};

TEST_F(ProviderSectionsTest, EachStatusSetsBadgeButtonAndNote) {
    struct Case {
        OllamaConnectionStatus status;
        QString badge;
        QString button;
        bool enabled;
        bool note;
    };
    const Case cases[] = {
        {OllamaConnectionStatus::unknown(), "Unverified", "Verify connection", true, false},
        {OllamaConnectionStatus::checking(), "Checking\u2026", "Checking\u2026", false, false},
        {OllamaConnectionStatus::connected(), "Connected", "Verify connection", true, false},
        {OllamaConnectionStatus::failed("boom"), "Unreachable", "Verify connection", true, true},
    };
    // One status type serves both providers, so each case goes to both and must read the same in
    // either section.
    for (const Case& c : cases) {
        store().setAnthropicConnectionStatus(c.status);
        store().setOllamaConnectionStatus(c.status);
        for (QQuickItem* section : {hosted(), local()}) {
            const std::string at = c.badge.toStdString() + " in " + section->objectName().toStdString();
            EXPECT_EQ(badge(section), c.badge) << at;
            EXPECT_EQ(button(section)->property("text").toString(), c.button) << at;
            EXPECT_EQ(button(section)->isEnabled(), c.enabled) << at;
            EXPECT_EQ(note(section)->isVisible(), c.note) << at;
        }
    }
}

TEST_F(ProviderSectionsTest, ABlankKeyFailsWithTheStoresMessage) {
    // Blanks rather than an empty string: a key made of spaces alone has to count as not entered.
    editSettings([](AppSettings& settings) { settings.anthropicAPIKey = "   "; });
    click(button(hosted()));
    ASSERT_TRUE(testing::waitUntil([this] { return badge(hosted()) == "Unreachable"; }));
    EXPECT_EQ(noteText(hosted(), "failureNoteHeading"), "Couldn't verify the Anthropic API Key");
    EXPECT_EQ(noteText(hosted(), "failureNoteLine0"), "No API key entered yet.");
    // The second line exists but stays hidden here; the local section uses it for its quick fix.
    EXPECT_FALSE(item("failureNoteLine1", note(hosted()))->isVisible());
    EXPECT_FALSE(item("installedModelsBlock", local())->isVisible());
    // The hosted section has no such block at all, whereas the local one has it and hides it.
    // Hence a null lookup here and a visibility check above.
    EXPECT_EQ(findUnder(hosted(), "installedModelsBlock"), nullptr);
    scrollTo(hosted());
    EXPECT_FALSE(isBlank(saveScreenshot(window, "settings-provider-failure")));
}

TEST_F(ProviderSectionsTest, TheQuickFixLineFollowsTheFieldAsItReadsNow) {
    store().setOllamaConnectionStatus(OllamaConnectionStatus::failed("Connection refused"));
    EXPECT_EQ(noteText(local(), "failureNoteHeading"), "Couldn't reach Ollama");
    EXPECT_EQ(noteText(local(), "failureNoteLine0"), "Connection refused");

    typeURL("http://127.0.0.1:9");
    EXPECT_EQ(noteText(local(), "failureNoteLine1"), kQuickFixStart + "http://127.0.0.1:9.");
    typeURL("");
    // An emptied field is written to the settings as it is, with no default address put in its
    // place.
    EXPECT_EQ(store().appSettings().ollamaURL, "");
    EXPECT_EQ(noteText(local(), "failureNoteLine1"), kQuickFixStart + ".");
    // Editing the address leaves the status as the store set it.
    EXPECT_EQ(badge(local()), "Unreachable");
}

TEST_F(ProviderSectionsTest, ModelsShowOnlyWhenConnectedAndSomeAreInstalled) {
    // Being connected is not enough: an empty list keeps the block hidden.
    store().setOllamaInstalledModels({});
    store().setOllamaConnectionStatus(OllamaConnectionStatus::connected());
    EXPECT_FALSE(item("installedModelsBlock", local())->isVisible());

    const std::vector<std::string> models = {"qwen2.5:7b", "llama3.1:8b", "mistral:7b", "llama3.2:3b",
                                             "qwen2.5:14b", "nomic-embed-text:latest"};
    store().setOllamaInstalledModels(models);
    QQuickItem* block = item("installedModelsBlock", local());
    EXPECT_TRUE(block->isVisible());
    EXPECT_EQ(item("installedModelsCaption", block)->property("text").toString(), "Installed models \u00b7 6");
    QQuickItem* flow = item("installedModelsFlow", block);
    QStringList shown;
    for (QQuickItem* chip : flow->childItems()) {
        // The flow's children can include items other than chips, such as the repeater that makes
        // them, so they are picked out by name.
        if (chip->objectName() == "modelChip") shown << chip->property("modelData").toString();
    }
    EXPECT_EQ(shown.size(), 6);
    EXPECT_EQ(shown.front(), "qwen2.5:7b");
    EXPECT_EQ(shown.back(), "nomic-embed-text:latest");

    scrollTo(block);
    EXPECT_FALSE(isBlank(saveScreenshot(window, "settings-model-chips")));
    EXPECT_TRUE(itemsWithoutAccessibleName(window).isEmpty())
        << itemsWithoutAccessibleName(window).join(", ").toStdString();

    // The six models are still in the store, so it is the status alone that hides the block.
    for (const auto& status : {OllamaConnectionStatus::checking(), OllamaConnectionStatus::failed("gone")}) {
        store().setOllamaConnectionStatus(status);
        EXPECT_FALSE(block->isVisible());
    }
}

}  // namespace
}  // namespace vantrel
