/*
 * Drives the Settings tab of a workflow's page in a running shell and checks its cards: model
 * pickers, provider checks, step rows, receipts fields, save buttons and data sources. A test
 * registers a workflow from YAML, starts the shell, puts the store into the state it needs, then
 * presses or types in the window and reads back both the items on screen and the dashboard store.
 * Provider checks go to a scripted peer, so an answer must be scripted before the request that
 * should receive it. Most lookups go by object name below a given root, because the same names
 * occur in several pickers.
 */
#include <gtest/gtest.h>

#include <QTextDocument>

#include "FlowScreensFixture.h"
#include "main/FocusCheck.h"
#include "app/design/QuarixGlyphs.h"
#include "core/base/AppSupportPaths.h"
#include "core/profile/ClientProfileStore.h"

namespace vantrel {
namespace {

using testing::findItemBelow;
using testing::isBlank;
using testing::itemsWithoutAccessibleName;
using testing::saveScreenshot;
using testing::ScriptedResponse;

const std::string kMarker = "__vantrel_workflow_default__";

// The steps are pasted in as they are, so they must bring their own four-space indent and closing
// newline. The id also makes the name: "names" gives a workflow called "names flow".
std::string flowYaml(const std::string& id, const std::string& steps) {
    return "flow:\n  id: " + id + "\n  name: " + id + " flow\n  version: 1.0.0\n  triggers: []\n  steps:\n" + steps;
}

// Three steps, of which the last two ask a model. Pickers count only those two, so picker(0) is
// propose and picker(1) is sum, while the step rows count all three and propose is stepRow1.
const std::string kLLMSteps =
    "    - {id: search, name: Search mail, type: gmail-search, capabilities: [network]}\n"
    "    - {id: propose, name: Propose names, type: llm-generate-structured, config: {llm_role: naming_proposal}}\n"
    "    - {id: sum, name: Summarise, type: llm-generate-structured, config: {llm_role: summary}}\n";
// A workflow without a model step, for the cards as they look when there is no step to pick a
// model for.
const std::string kPlainSteps = "    - {id: search, name: Search mail, type: gmail-search, capabilities: [network]}\n";

// Adds to the screen fixture the way to the Settings tab, lookups inside a picker, and scripted
// answers for the model list. Its helpers take a root item, since a section or row name alone
// would fit more than one picker.
class FlowSettingsCardsTest : public testing::FlowScreensFixture {
protected:
    // Runs before startShell, so the shell finds the peer's address in its settings file when its
    // start-up checks begin.
    void SetUp() override {
        // The checks reach the fake peer only, never a server of this machine.
        testing::writeFile(environment.dataRoot() / "app-settings.json",
                           "{\"launchAtLogin\": false, \"ollamaURL\": \"" + environment.peer.baseURL() + "\"}");
        // Model checks fail until a test scripts this path again; a test that wants a model list
        // from start-up must do so before startShell.
        environment.peer.on("GET", "/api/tags", ScriptedResponse::json(500, "{}"));
    }

    // The assertions here leave only this helper, not the test that called it. A caller that must
    // stop on failure wraps the call in ASSERT_NO_FATAL_FAILURE. The layout has to be at rest at
    // the end because later presses aim at item positions.
    void showSettings(const std::string& flowID) {
        ASSERT_TRUE(show(SidebarSelection::flow(flowID), "flowDetailPage"));
        click(item("tabSettings"));
        ASSERT_TRUE(testing::waitUntil([&] { return item("settingsTab") != nullptr; }));
        ASSERT_TRUE(testing::waitForSettledLayout(window(), page()));
    }

    // Handles what is queued first, then waits for a frame, so that positions and visibility read
    // afterwards include those changes.
    void settle() {
        QCoreApplication::processEvents();
        testing::waitForFrame(window());
    }

    // Settles twice: once after scrolling, so that the press lands where the item now is, and once
    // after the press, so that its effects can be read at once. It also presses disabled items,
    // which is how tests show that a closed row does nothing.
    void clickShown(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        reveal(target);
        settle();
        click(target);
        settle();
    }

    const LLMRouting& routing() { return dashboard().clientProfile().clientProfile.llmRouting; }

    static QQuickItem* under(QQuickItem* root, const QString& name) { return findItemBelow(root, name); }
    static QString text(QQuickItem* root, const QString& name) {
        QQuickItem* found = findItemBelow(root, name);
        return found ? found->property("text").toString() : "<none>";
    }
    static QString badge(QQuickItem* section) { return text(under(section, "providerBadge"), "badgeText"); }

    // The routing card's picker of the LLM step at `index`, or its default picker for -1.
    QQuickItem* picker(int index, QQuickItem* root = nullptr) {
        // Without a root the search starts at the routing card. The receipts block holds pickers
        // of the same names, so a test about that block has to pass it as the root.
        QQuickItem* within = root ? root : item("llmRoutingCard");
        return under(within, index < 0 ? QStringLiteral("workflowDefaultPicker") : QStringLiteral("stepPicker%1").arg(index));
    }

    static ScriptedResponse tagsAnswer(const std::vector<std::string>& models) {
        std::string body = "{\"models\": [";
        // The separator goes before each entry but the first: a and b give {"models": [{"name":
        // "a"}, {"name": "b"}]}, and an empty list gives an empty array. Names are not escaped, so
        // they must not hold quotes or backslashes.
        for (std::size_t i = 0; i < models.size(); ++i) body += (i ? ", " : "") + ("{\"name\": \"" + models[i] + "\"}");
        return ScriptedResponse::json(200, body + "]}");
    }

    // Takes the place of the failing answer from SetUp for the checks that follow.
    void ollamaAnswers(const std::vector<std::string>& models) {
        environment.peer.on("GET", "/api/tags", tagsAnswer(models));
    }

    // Ollama's answer to a model check, held until the test lets it go, so that the check is
    // still under way however long the screen takes meanwhile.
    void ollamaAnswersWhenLetGo(const std::vector<std::string>& models, const testing::AnswerHold& hold) {
        environment.peer.on("GET", "/api/tags", hold.answer(tagsAnswer(models)));
    }

    // Counts everything the peer has recorded, start-up checks included. To count what one press
    // sends, take the number before it and compare.
    std::size_t requestsTo(const std::string& path) {
        std::size_t count = 0;
        for (const auto& request : environment.peer.requests()) count += request.path == path ? 1 : 0;
        return count;
    }
};

// Walks one step picker through both provider states. The same row items are kept across the
// change, so the test also shows that they are updated in place.
TEST_F(FlowSettingsCardsTest, HostedRowsCanBePickedOnlyWhileConnected) {
    environment.addBuiltInWorkflow("names", flowYaml("names", kLLMSteps));
    startShell();
    // The route is written before the page opens, so the row is in use without having been
    // pressed, which a closed row would not allow.
    dashboard().editClientProfile([](ClientProfile& profile) {
        profile.llmRouting = profile.llmRouting.settingStepProvider("names", "propose", "claude-sonnet");
    });
    // Sets the unverified state outright, so the first half does not depend on what start-up left
    // behind.
    dashboard().setAnthropicConnectionStatus(OllamaConnectionStatus::unknown());
    showSettings("names");
    QQuickItem* step = picker(0);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(text(step, "pickerSubtitle"), "propose \u00b7 naming_proposal");
    // A step can fall back to the default, so its picker offers the default card; the workflow
    // default picker has nothing to fall back to and hides it.
    EXPECT_TRUE(under(step, "defaultCard")->isVisible());
    EXPECT_FALSE(under(picker(-1), "defaultCard")->isVisible());
    // Created after the edit above, so its count starts at zero and stands for presses on the page
    // alone.
    QSignalSpy edits(&dashboard(), &DashboardStore::clientProfileChanged);

    // In use while the provider is not verified: marked, but dimmed and closed to presses.
    QQuickItem* sonnet = under(step, "hostedRow0");
    QQuickItem* haiku = under(step, "hostedRow1");
    EXPECT_TRUE(under(sonnet, "inUseLabel")->isVisible());
    EXPECT_FALSE(sonnet->isEnabled());
    EXPECT_DOUBLE_EQ(sonnet->opacity(), 0.45);
    EXPECT_EQ(text(sonnet, "rowCheck"), QuarixGlyphs::glyph("checkmark.circle.fill"));
    EXPECT_FALSE(under(under(step, "defaultRow"), "inUseLabel")->isVisible());
    EXPECT_EQ(text(under(step, "hostedSection"), "providerHint"),
              "Go to Settings \u2192 LLM Providers, paste your Anthropic API Key, then verify.");
    // The press is aimed at the closed row all the same; no change signal may follow.
    clickShown(haiku);
    EXPECT_EQ(edits.count(), 0);

    // Connected: the row in use writes nothing, another row writes its value.
    dashboard().setAnthropicConnectionStatus(OllamaConnectionStatus::connected());
    // Read without waiting: the rows follow the status within the store call itself.
    EXPECT_TRUE(sonnet->isEnabled());
    EXPECT_FALSE(under(under(step, "hostedSection"), "providerHint")->isVisible());
    clickShown(sonnet);
    EXPECT_EQ(edits.count(), 0);
    clickShown(haiku);
    // The route holds the full model id, not the label shown on the row.
    EXPECT_EQ(routing().stepProvider("names", "propose"), "claude-haiku-4-5-20251001");
    EXPECT_TRUE(under(haiku, "inUseLabel")->isVisible());
    EXPECT_FALSE(under(sonnet, "inUseLabel")->isVisible());
    // The other step and the workflow default stay as they were.
    EXPECT_EQ(routing().stepProvider("names", "sum"), std::nullopt);
    EXPECT_EQ(routing().workflowDefault("names"), std::nullopt);
}

// Follows one step's route through its whole life: none, a local model, a model that has gone from
// the list, and back to none through the default row.
TEST_F(FlowSettingsCardsTest, LocalModelsAndTheDefaultRowWriteTheirRoutes) {
    environment.addBuiltInWorkflow("names", flowYaml("names", kLLMSteps));
    startShell();
    // List and statuses are set on the store directly, so the rows do not depend on an answer from
    // the peer, which fails model checks here.
    dashboard().setOllamaInstalledModels({"qwen2.5:7b", "llama3.1:8b", "mistral:7b"});
    dashboard().setOllamaConnectionStatus(OllamaConnectionStatus::connected());
    dashboard().setAnthropicConnectionStatus(OllamaConnectionStatus::connected());
    showSettings("names");
    // The second model step, sum, although it is the third step of the workflow.
    QQuickItem* step = picker(1);
    ASSERT_NE(step, nullptr);
    // The local rows follow the model list, which a loaded machine may draw a few frames later.
    ASSERT_TRUE(testing::waitUntil([&] { return under(step, "localRow2") && under(step, "defaultRow"); }));

    // Without a route of its own the step uses the default, which names its fallback.
    QQuickItem* defaultRow = under(step, "defaultRow");
    EXPECT_TRUE(under(defaultRow, "inUseLabel")->isVisible());
    // The expected provider is read from the routing instead of being written out, so the test
    // does not fix which one a fresh profile falls back to.
    EXPECT_EQ(text(defaultRow, "rowSubtitle"), "Default \u00b7 " + QString::fromStdString(routing().provider("naming_proposal")));
    // Row and divider share a parent, so the divider is looked up from there. The first row has
    // none above it: hidden for 0, shown for 1 and 2.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(under(under(step, QStringLiteral("localRow%1").arg(i))->parentItem(), "localRowDivider")->isVisible(), i > 0);
    }

    clickShown(under(step, "localRow0"));
    // A local route is "ollama:" followed by the model name as listed. The name may hold a colon
    // of its own, as qwen2.5:7b does.
    EXPECT_EQ(routing().stepProvider("names", "sum"), "ollama:qwen2.5:7b");
    EXPECT_TRUE(under(under(step, "localRow0"), "inUseLabel")->isVisible());
    EXPECT_FALSE(under(defaultRow, "inUseLabel")->isVisible());
    EXPECT_TRUE(under(step, "providerCard")->property("raised").toBool());

    // A stored model the server no longer lists marks nothing and stays stored.
    dashboard().setOllamaInstalledModels({"llama3.1:8b"});
    // The row is looked up anew, since a change of the list may rebuild the rows; localRow0 now
    // stands for llama3.1:8b.
    EXPECT_FALSE(under(under(step, "localRow0"), "inUseLabel")->isVisible());
    EXPECT_EQ(routing().stepProvider("names", "sum"), "ollama:qwen2.5:7b");
    dashboard().setOllamaInstalledModels({"qwen2.5:7b", "llama3.1:8b", "mistral:7b"});

    // The workflow default picker stores its choice as given; a step picker's default row removes
    // the step's route and shows the new fallback.
    clickShown(under(picker(-1), "hostedRow1"));
    EXPECT_EQ(routing().workflowDefault("names"), "claude-haiku-4-5-20251001");
    // The step still has its own local route here, yet its default row already names the new
    // fallback.
    EXPECT_EQ(text(defaultRow, "rowSubtitle"), "Default \u00b7 claude-haiku-4-5-20251001");
    clickShown(defaultRow);
    EXPECT_EQ(routing().stepProvider("names", "sum"), std::nullopt);
    // Removing the last step route leaves nothing behind in the table, not even an empty entry.
    EXPECT_EQ(routing().stepRoutes.size(), 0u);
    EXPECT_TRUE(under(defaultRow, "inUseLabel")->isVisible());

    EXPECT_EQ(itemsWithoutAccessibleName(window()), QStringList{});
    reveal(step);
    settle();
    EXPECT_FALSE(isBlank(saveScreenshot(window(), "model-picker-connected")));
}

// Uses two checks: a quick one to get a list on screen, then a held one, during which the state in
// between can be read without a race.
TEST_F(FlowSettingsCardsTest, AVerifyPressChecksOnceAndKeepsTheListWhileChecking) {
    environment.addBuiltInWorkflow("names", flowYaml("names", kLLMSteps));
    startShell();
    showSettings("names");
    QQuickItem* local = under(picker(-1), "localSection");
    ASSERT_NE(local, nullptr);

    // A first check fills the list.
    ollamaAnswers({"qwen2.5:7b", "llama3.1:8b"});
    // The start-up check got the failing answer, so the list comes from this press.
    clickShown(under(local, "verifyButton"));
    ASSERT_TRUE(testing::waitUntil([&] { return badge(local) == "Connected"; }));
    ASSERT_NE(under(local, "localRow1"), nullptr);
    // Start-up and the first press have already sent requests, so the second check is measured
    // against this number.
    const std::size_t before = requestsTo("/api/tags");

    // A slow second one: checking, the button closed, the card sunken, the models still listed.
    const testing::AnswerHold hold;
    ollamaAnswersWhenLetGo({"qwen2.5:7b", "llama3.1:8b"}, hold);
    QQuickItem* verify = under(local, "verifyButton");
    clickShown(verify);
    // No wait is needed: the answer is held, so the check cannot end before these lines have read
    // its state.
    EXPECT_EQ(badge(local), "Checking\u2026");
    EXPECT_EQ(verify->property("text").toString(), "Checking\u2026");
    EXPECT_FALSE(verify->isEnabled());
    EXPECT_FALSE(under(local, "providerCard")->property("raised").toBool());
    EXPECT_FALSE(under(local, "providerHint")->isVisible());
    // The rows of the last good check stay open to presses while the new one runs.
    EXPECT_TRUE(under(local, "localRow0")->isEnabled());
    // A press on the closed button while the check is under way. Were it accepted, the count at
    // the end would be two higher than before instead of one.
    click(verify);
    hold.letGo();
    // The badge said "Checking…" until now, so "Connected" can only come from the answer just let
    // go.
    ASSERT_TRUE(testing::waitUntil([&] { return badge(local) == "Connected"; }));
    EXPECT_EQ(requestsTo("/api/tags"), before + 1);
}

// Both providers fail in their own way, a refused key and a server error, and each failure has to
// stay inside its own section.
TEST_F(FlowSettingsCardsTest, FailedChecksShowOnlyTheBadgeAndTheHint) {
    environment.addBuiltInWorkflow("names", flowYaml("names", kLLMSteps));
    environment.peer.on("GET", "/v1/models", ScriptedResponse::json(401, "{\"error\": {\"message\": \"bad key\"}}"));
    startShell();
    // Works on a copy of the current settings and changes one field, so the peer's address from
    // the settings file is kept when the whole set is stored again.
    AppSettings settings = dashboard().appSettings();
    settings.anthropicAPIKey = "sk-test";
    dashboard().setAppSettings(settings);
    showSettings("names");
    QQuickItem* hosted = under(picker(-1), "hostedSection");
    QQuickItem* local = under(picker(-1), "localSection");

    clickShown(under(hosted, "verifyButton"));
    clickShown(under(local, "verifyButton"));
    // The two checks run side by side and may end in either order, so both badges are awaited
    // together.
    ASSERT_TRUE(testing::waitUntil([&] { return badge(hosted) == "Unreachable" && badge(local) == "Unreachable"; }));
    // No key was set when the shell started, so the single request is the one from the press.
    EXPECT_EQ(requestsTo("/v1/models"), 1u);
    EXPECT_EQ(text(hosted, "providerHint"), "Anthropic connection failed. Check Settings \u2192 LLM Providers.");
    EXPECT_EQ(text(local, "providerHint"), "Ollama is unreachable. Make sure the Ollama service is running.");
    EXPECT_FALSE(under(hosted, "hostedRow0")->isEnabled());
    // A failed check is told by badge and hint alone; it must not also set the store's error
    // message.
    EXPECT_EQ(dashboard().lastErrorMessage(), std::nullopt);

    // The two texts of an empty local list; the command keeps its "<model>".
    QQuickItem* empty = under(local, "emptyModelsText");
    EXPECT_EQ(empty->property("text").toString(),
              "Installed models will list automatically once the connection is verified.");
    reveal(hosted);
    settle();
    EXPECT_FALSE(isBlank(saveScreenshot(window(), "model-picker-unreachable")));

    // Connected with no models listed: the same text item now switches to its other wording, so
    // the pointer stays in use.
    dashboard().setOllamaConnectionStatus(OllamaConnectionStatus::connected());
    QTextDocument rendered;
    // Markdown takes a bare word in angle brackets for an HTML tag and drops it. Rendering the
    // text and comparing the plain result shows that the placeholder survives.
    rendered.setMarkdown(empty->property("text").toString());
    EXPECT_EQ(rendered.toPlainText(), "No installed models detected. Run ollama pull <model> first.");
    // The rendering above stands for what is on screen only if the item itself shows its text as
    // Markdown.
    EXPECT_EQ(empty->property("textFormat").toInt(), int(Qt::MarkdownText));
}

// Start-up checks that answer only after the window is up: the model list and the statuses a test
// sets once the shell has started are not replaced by their late answers.
TEST_F(FlowSettingsCardsTest, StateSetAfterTheStartStaysWhenTheStartUpChecksAnswerLate) {
    // Long enough for the lines after startShell to set their state before the answers arrive.
    constexpr std::chrono::milliseconds kLate{1500};
    environment.peer.on("GET", "/api/tags", ScriptedResponse::json(500, "{}").withDelay(kLate));
    environment.peer.on("GET", "/v1/models", ScriptedResponse::json(401, "{}").withDelay(kLate));
    // With a key already stored the shell checks it at start-up, which gives the late key answer
    // this test needs.
    environment.secrets->set("sk-test", std::string(kAnthropicAPIKeyAccount));
    environment.addBuiltInWorkflow("names", flowYaml("names", kLLMSteps));
    startShell();
    const std::vector<std::string> models = {"qwen2.5:7b", "llama3.1:8b"};
    dashboard().setOllamaInstalledModels(models);
    dashboard().setOllamaConnectionStatus(OllamaConnectionStatus::connected());
    dashboard().setAnthropicConnectionStatus(OllamaConnectionStatus::connected());

    // The status read, then the model and key checks it starts: whatever of them is still under
    // way answers now.
    ASSERT_TRUE(testing::waitUntil([&] { return requestsTo("/api/tags") >= 2 && requestsTo("/v1/models") >= 1; }));
    ASSERT_TRUE(dashboard().waitForWorkers(testing::kStateTimeoutMs));
    // Delivers results the workers have queued for this thread, so a late answer has had its
    // chance to overwrite the state before it is compared.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(dashboard().ollamaInstalledModels(), models);
    EXPECT_EQ(dashboard().ollamaConnectionStatus(), OllamaConnectionStatus::connected());
    EXPECT_EQ(dashboard().anthropicConnectionStatus(), OllamaConnectionStatus::connected());
}

// Neither workflow has a model step, so the routing card lists provider routes instead of pickers.
// The receipts workflow still gets a settings block, on its own card.
TEST_F(FlowSettingsCardsTest, RoutingShowsRoutesWithoutLLMStepsAndOneSharedBlockForReceipts) {
    environment.addBuiltInWorkflow("plain", flowYaml("plain", kPlainSteps));
    environment.addBuiltInWorkflow("receipts-to-folder-v1", flowYaml("receipts-to-folder-v1", kPlainSteps));
    startShell();

    // The receipts workflow must come last: the checks after the loop read the page that its last
    // pass leaves open.
    for (const std::string id : {"plain", "receipts-to-folder-v1"}) {
        showSettings(id);
        QQuickItem* card = item("llmRoutingCard");
        ASSERT_NE(card, nullptr) << id;
        EXPECT_EQ(card->property("subtitle").toString(), "provider routes") << id;
        EXPECT_EQ(under(card, "routingLLMSettings"), nullptr) << id;
        const QVariantList routes = dashboard().flowsModel()->flowOf(QString::fromStdString(id)).value("routes").toList();
        ASSERT_FALSE(routes.isEmpty()) << id;
        EXPECT_EQ(text(under(card, "routeRow0"), "routeRole"), routes.front().toMap().value("role").toString()) << id;
        // Rows count from 0, so the index routes.size() is one past the end; its absence shows
        // that no surplus row is drawn.
        EXPECT_EQ(under(card, QStringLiteral("routeRow%1").arg(routes.size())), nullptr) << id;
    }
    // The receipts card holds the default picker and the save row, no step pickers.
    QQuickItem* block = item("receiptsLLMSettings");
    ASSERT_NE(block, nullptr);
    EXPECT_NE(under(block, "workflowDefaultPicker"), nullptr);
    EXPECT_EQ(under(block, "stepPicker0"), nullptr);
    EXPECT_NE(under(block, "saveLLMRoutingButton"), nullptr);
}

// With model steps the receipts workflow shows the settings block twice, on the receipts card and
// on the routing card. Both must show the one stored routing.
TEST_F(FlowSettingsCardsTest, BothCopiesOfTheReceiptsBlockFollowOneEdit) {
    environment.addBuiltInWorkflow("receipts-to-folder-v1", flowYaml("receipts-to-folder-v1", kLLMSteps));
    startShell();
    // Hosted rows take presses only while connected.
    dashboard().setAnthropicConnectionStatus(OllamaConnectionStatus::connected());
    showSettings("receipts-to-folder-v1");
    QQuickItem* inReceipts = item("receiptsLLMSettings");
    QQuickItem* inRouting = under(item("llmRoutingCard"), "routingLLMSettings");
    ASSERT_TRUE(inReceipts && inRouting);
    EXPECT_EQ(item("llmRoutingCard")->property("subtitle").toString(), "Default model and per-step overrides");
    // The route rows still exist but are hidden, since the pickers take their place.
    EXPECT_FALSE(under(item("llmRoutingCard"), "routeRows")->isVisible());

    // Both presses go to the receipts copy: the workflow default becomes row 1 and the second
    // model step row 0. The first model step is left alone, so below it must show the default row
    // with the new fallback.
    clickShown(under(picker(-1, inReceipts), "hostedRow1"));
    clickShown(under(picker(1, inReceipts), "hostedRow0"));
    for (QQuickItem* block : {inReceipts, inRouting}) {
        EXPECT_TRUE(under(under(picker(-1, block), "hostedRow1"), "inUseLabel")->isVisible());
        EXPECT_TRUE(under(under(picker(1, block), "hostedRow0"), "inUseLabel")->isVisible());
        EXPECT_TRUE(under(under(picker(0, block), "defaultRow"), "inUseLabel")->isVisible());
        EXPECT_EQ(text(under(picker(0, block), "defaultRow"), "rowSubtitle"), "Default \u00b7 claude-haiku-4-5-20251001");
    }
}

// Object names count from 0 and the numbers shown from 1, so stepRow0 shows "1" and stepRow2 shows
// "3".
TEST_F(FlowSettingsCardsTest, StepRowsAreNumberedAndOpenTheSheet) {
    environment.addBuiltInWorkflow("names", flowYaml("names", kLLMSteps));
    startShell();
    showSettings("names");
    QQuickItem* card = item("stepOverviewCard");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->property("subtitle").toString(), "3 steps");
    EXPECT_EQ(text(under(card, "stepRow0"), "stepNumber"), "1");
    EXPECT_EQ(text(under(card, "stepRow2"), "stepNumber"), "3");
    EXPECT_EQ(text(under(card, "stepRow1"), "stepRowRole"), "naming_proposal");
    // The badge follows the step's capabilities, and of the three steps only search lists the
    // network.
    EXPECT_TRUE(under(under(card, "stepRow0"), "stepRowNetworkBadge")->isVisible());
    EXPECT_FALSE(under(under(card, "stepRow1"), "stepRowNetworkBadge")->isVisible());

    reveal(card);
    settle();
    EXPECT_FALSE(isBlank(saveScreenshot(window(), "flow-settings-step-overview")));

    clickShown(under(card, "stepRow1"));
    // The sheet sits behind a loader that the press turns active; the sheet itself is read from
    // the loader's item property once that has happened.
    QQuickItem* loader = item("stepDetailSheetLoader");
    ASSERT_TRUE(testing::waitUntil([&] { return loader->property("active").toBool(); }));
    auto* sheet = loader->property("item").value<QObject*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->property("step").toMap().value("title").toString(), "Propose names");
}

// Types into each field and reads the store straight after, with no save in between. The values
// are chosen at the edges: outer spaces, a blank, a negative and a fraction.
TEST_F(FlowSettingsCardsTest, ReceiptsFieldsEditTheLiveProfileAndSettings) {
    environment.addBuiltInWorkflow("receipts-to-folder-v1", flowYaml("receipts-to-folder-v1", kPlainSteps));
    startShell();
    AppSettings settings = dashboard().appSettings();
    // The spaces are kept on screen as stored, which is why the expected text below has two spaces
    // before the address and one after it.
    settings.googleAccount.connectedEmail = " a@b ";
    settings.gmailAccessToken = "";
    dashboard().setAppSettings(settings);
    showSettings("receipts-to-folder-v1");
    EXPECT_EQ(item("dataSourcesCard"), nullptr);
    const auto field = [this](const char* row) { return findItemBelow(item(row), "settingField"); };
    // Keys go to whatever item has the focus, so the field is focused first. Selecting all and
    // deleting makes the typed text replace the old value instead of adding to it.
    const auto retype = [this](QQuickItem* target, const QString& typed) {
        reveal(target);
        target->forceActiveFocus(Qt::MouseFocusReason);
        QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window(), Qt::Key_Backspace);
        typeText(typed);
    };

    EXPECT_EQ(text(under(item("gmailSourceRows"), "formRow0"), "formValue"), "Signed in as  a@b ");
    EXPECT_EQ(text(item("fallbackTokenRow"), "settingStatus"), "Not set");
    EXPECT_EQ(field("fallbackTokenRow")->property("echoMode").toInt(), 2);  // password

    // The leading space is stored as typed, but a month of nothing but spaces counts as no month
    // and clears the value.
    retype(field("targetMonthRow"), " 2024-03");
    EXPECT_EQ(dashboard().clientProfile().clientProfile.gmail.targetYearMonth, " 2024-03");
    retype(field("targetMonthRow"), "  ");
    EXPECT_EQ(dashboard().clientProfile().clientProfile.gmail.targetYearMonth, std::nullopt);

    retype(field("monthlyBudgetRow"), "-5");
    EXPECT_EQ(dashboard().clientProfile().clientProfile.monthlyLLMBudgetUSD, -5);
    // The budget is a whole number, so 12.5 is stored as 12, while the field keeps the text as
    // typed and is not rewritten from the store.
    retype(field("monthlyBudgetRow"), "12.5");
    EXPECT_EQ(dashboard().clientProfile().clientProfile.monthlyLLMBudgetUSD, 12);
    EXPECT_EQ(text(item("monthlyBudgetRow"), "settingField"), "12.5");

    retype(field("folderTemplateRow"), "Receipts x");
    EXPECT_EQ(dashboard().clientProfile().clientProfile.paths.folderNameTemplate, "Receipts x");

    // Unlike the month, a token of one space is kept as it is and counts as set.
    retype(field("fallbackTokenRow"), " ");
    EXPECT_EQ(dashboard().appSettings().gmailAccessToken, " ");
    EXPECT_EQ(text(item("fallbackTokenRow"), "settingStatus"), "Set");
    EXPECT_EQ(text(item("fallbackTokenNote"), "fallbackTokenNote"),
              "The receipts workflow prefers the Google OAuth refresh token in the system keyring; this field is only a fallback.");
    EXPECT_EQ(itemsWithoutAccessibleName(window()), QStringList{});
    reveal(item("monthlyReceiptsCard"));
    settle();
    EXPECT_FALSE(isBlank(saveScreenshot(window(), "flow-settings-receipts-cards")));
    reveal(item("gmailSourceCard"));
    settle();
    EXPECT_FALSE(isBlank(saveScreenshot(window(), "flow-settings-gmail-source")));
}

// Presses each button with nothing edited: it must still write, once, and report success.
TEST_F(FlowSettingsCardsTest, EachSaveButtonWritesOnceEvenWithoutEdits) {
    environment.addBuiltInWorkflow("receipts-to-folder-v1", flowYaml("receipts-to-folder-v1", kPlainSteps));
    startShell();
    showSettings("receipts-to-folder-v1");

    // Pairs a button with the signal that ends its save. Two buttons write the client profile and
    // share a signal; the third writes the app settings.
    struct Case {
        const char* button;
        void (DashboardStore::*finished)(bool);
    };
    for (const Case& c : {Case{"saveWorkflowSettingsButton", &DashboardStore::clientProfileSaveFinished},
                          Case{"saveLLMRoutingButton", &DashboardStore::clientProfileSaveFinished},
                          Case{"saveGmailSettingsButton", &DashboardStore::appSettingsSaveFinished}}) {
        // A new spy for each button, made before the press, so the save of the button before is
        // not counted.
        QSignalSpy finished(&dashboard(), c.finished);
        clickShown(item(c.button));
        ASSERT_TRUE(testing::waitUntil([&] { return finished.count() > 0; })) << c.button;
        // The wait above returns at the first signal; this pause gives a second save time to show
        // up in the count.
        QTest::qWait(200);
        EXPECT_EQ(finished.count(), 1) << c.button;
        EXPECT_TRUE(finished.front().front().toBool()) << c.button;
    }
    // A fresh store reads the profile back from disk, so this compares what was written, not what
    // is in memory.
    EXPECT_EQ(ClientProfileStore().load(AppSupportPaths::clientProfileURL()).clientProfile,
              dashboard().clientProfile().clientProfile);
}

// The id differs from the receipts workflow only by its capital R, so this also shows that the
// special cards need an exact match.
TEST_F(FlowSettingsCardsTest, OtherWorkflowsGetTheDataSourcesCard) {
    environment.addBuiltInWorkflow("Receipts-to-folder-v1", flowYaml("Receipts-to-folder-v1", kPlainSteps));
    startShell();
    showSettings("Receipts-to-folder-v1");
    EXPECT_EQ(item("receiptsCards"), nullptr);
    QQuickItem* card = item("dataSourcesCard");
    ASSERT_TRUE(card && card->isVisible());
    const QVariantList rows = dashboard().flowsModel()->flowOf("Receipts-to-folder-v1").value("dataSourceSummary").toList();
    ASSERT_FALSE(rows.isEmpty());
    // The second string of a row is its value, and the form shows it unchanged.
    EXPECT_EQ(text(under(card, "formRow0"), "formValue"), rows.front().toStringList().value(1));
    reveal(card);
    settle();
    EXPECT_FALSE(isBlank(saveScreenshot(window(), "flow-settings-data-sources")));

    // No rows: the title and subtitle alone.
    card->setProperty("rows", QVariantList{});
    settle();
    EXPECT_EQ(under(card, "formRow0"), nullptr);
    EXPECT_EQ(text(card, "sectionTitle"), "Data sources");
    EXPECT_EQ(text(card, "sectionSubtitle"), "Primary settings extracted from the design");
}

// A workflow's model list is one list for the keys: Down walks its controls in their Tab order,
// the rows that can be picked and the buttons that check a provider, past the hosted rows that
// cannot be picked while the provider is not verified. On its last row Down goes on to the page,
// which scrolls, as Up does on its first row. Each control the keys reach is ringed and in view.
// The local models come from the fake server's answer to the start-up check. At 1100×760 and
// 1280×820.
TEST_F(FlowSettingsCardsTest, UpAndDownWalkAModelListAndGoOnToThePageAtItsEnds) {
    environment.addBuiltInWorkflow("names", flowYaml("names", kLLMSteps));
    // Scripted before startShell, as the list has to come from the start-up check.
    ollamaAnswers({"qwen2.5:7b", "llama3.1:8b", "mistral:7b"});
    startShell();
    ASSERT_TRUE(testing::waitUntil([&] { return dashboard().ollamaInstalledModels().size() == 3; }));
    // The object names in the order Down must reach them. The first verifyButton belongs to the
    // hosted section and the second to the local one; the hosted rows between them are passed over
    // because no key is verified.
    const QStringList walk = {"defaultRow", "verifyButton", "verifyButton", "localRow0", "localRow1", "localRow2"};
    for (const QSize size : {QSize(1100, 760), QSize(1280, 820)}) {
        const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height());
        window()->resize(size);
        ASSERT_TRUE(testing::waitUntil([&] { return window()->contentItem()->size() == QSizeF(size); }));
        // Leaves the page first, so both sizes come to it by the same way and not from where the
        // last pass ended.
        dashboard().setSelection(SidebarSelection::home());
        ASSERT_NO_FATAL_FAILURE(showSettings("names"));
        QQuickItem* step = picker(0);
        ASSERT_NE(step, nullptr);
        ASSERT_TRUE(testing::waitUntil([&] { return under(step, "localRow2") != nullptr; })) << at;
        QQuickItem* area = item("flowDetailScroll")->property("contentItem").value<QQuickItem*>();
        const auto contentY = [&] { return area->property("contentY").toReal(); };
        // The name alone is not enough, as the other pickers have rows of the same names, so the
        // focused item must also lie within this step's picker.
        const auto focusIsOn = [&](const QString& name) {
            return testing::waitUntil([&] {
                QQuickItem* focused = window()->activeFocusItem();
                return focused && focused->objectName() == name && step->isAncestorOf(focused) &&
                       testing::focusFault(window()).isEmpty();
            });
        };
        // Runs only when an assertion fails, so it tells where the focus was at that moment.
        const auto report = [&] {
            return testing::focusName(window()->activeFocusItem()).toStdString() + ", " +
                   testing::focusFault(window()).toStdString();
        };

        QQuickItem* first = under(step, "defaultRow");
        reveal(first);
        first->forceActiveFocus(Qt::TabFocusReason);
        // Starts at 1 because the first control already has the focus.
        for (qsizetype i = 1; i < walk.size(); ++i) {
            QTest::keyClick(window(), Qt::Key_Down);
            ASSERT_TRUE(focusIsOn(walk[i])) << at << ", Down " << i << ": " << report();
        }
        EXPECT_FALSE(isBlank(saveScreenshot(window(), QStringLiteral("model-list-last-row-by-keys-%1").arg(size.width()))));
        // Two presses, each of which must scroll further while the focus stays on the last row.
        for (int press = 0; press < 2; ++press) {
            const qreal before = contentY();
            QTest::keyClick(window(), Qt::Key_Down);
            EXPECT_TRUE(testing::waitUntil([&] { return contentY() > before; })) << at << ", Down on the last row stayed at " << before;
            EXPECT_TRUE(focusIsOn("localRow2")) << at << ": " << report();
        }
        // The focus is on the last of six entries, so the first Up must reach index 4, and the
        // walk ends on index 0, the default row.
        for (qsizetype i = walk.size() - 2; i >= 0; --i) {
            QTest::keyClick(window(), Qt::Key_Up);
            ASSERT_TRUE(focusIsOn(walk[i])) << at << ", Up to " << walk[i].toStdString() << ": " << report();
        }
        const qreal before = contentY();
        QTest::keyClick(window(), Qt::Key_Up);
        EXPECT_TRUE(testing::waitUntil([&] { return contentY() < before; })) << at << ", Up on the first row stayed at " << before;
        EXPECT_TRUE(focusIsOn("defaultRow")) << at << ": " << report();
    }
}

}  // namespace
}  // namespace vantrel
