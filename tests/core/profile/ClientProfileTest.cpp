/*
 * Covers the client profile as a value and as YAML: how LLMRouting picks a provider, how its
 * setters produce changed copies, and how documents are encoded and decoded. Documents start from
 * sampleDocument when a test begins with a value and from profileYaml when it begins with file
 * text, and many go through both directions to show that nothing is lost. Two rules run through
 * the tests: the reserved routing keys never become ordinary roles, and names that differ only in
 * Unicode composition are the same route. Lookups and duplicate detection both have to follow the
 * second rule, or a saved profile could be refused on loading.
 */
#include "core/profile/ClientProfile.h"

#include <gtest/gtest.h>

#include "core/base/DecodingError.h"
#include "core/yaml/YamlEmitter.h"

#include <string>
#include <vector>

namespace vantrel {
namespace {

// Leaves llmRouting as default-constructed and the target month unset; tests fill in what they
// need.
ClientProfileDocument sampleDocument() {
    ClientProfile profile;
    profile.clientName = "Acme";
    profile.approvers.owner = "owner@example.com";
    // Filled by position: account, authentication method, search query, target month. Reordering
    // the struct's fields would swap the texts without a compile error.
    profile.gmail = {"me@example.com", "oauth", "has:attachment filename:pdf", std::nullopt};
    profile.paths = {"~/Receipts", "{{YYYY}}_{{MM}}_Receipts"};
    profile.monthlyLLMBudgetUSD = 25;
    return ClientProfileDocument{profile};
}

TEST(LLMRouting, ConstructorFallsBackToNamingProposalAndFilesReservedRoles) {
    LLMRouting plain("claude-sonnet");
    // With no default given, the naming provider serves as the default too, so the unrouted role
    // summary resolves to it.
    EXPECT_EQ(plain.defaultProvider, "claude-sonnet");
    EXPECT_EQ(plain.provider("summary"), "claude-sonnet");

    // Reserved names in the role map go to their own fields and win over the constructor
    // arguments: m replaces n, and d fills the missing default. Only summary stays an additional
    // route.
    LLMRouting routed("n", std::nullopt, {{"default", "d"}, {"naming_proposal", "m"}, {"summary", "s"}});
    EXPECT_EQ(routed.defaultProvider, "d");
    EXPECT_EQ(routed.namingProposal, "m");
    EXPECT_EQ(routed.additionalRoutes, (Text::CanonicalMap<std::string>{{"summary", "s"}}));

    // In the file, workflows holds a nested map, so a single provider under that name is refused.
    EXPECT_THROW(LLMRouting("n", std::nullopt, {{"workflows", "x"}}), LLMRoutingError);
}

TEST(LLMRouting, ProviderLookups) {
    // The arguments are the naming provider, the default, roles, workflow defaults and step
    // routes, in that order.
    LLMRouting routing("naming", std::string("fallback"), {{"empty", ""}, {"summary", "s"}},
                       {{"wf", ""}}, {{"a.b.c", "step"}});
    EXPECT_EQ(routing.provider("naming_proposal"), "naming");
    EXPECT_EQ(routing.provider("summary"), "s");
    // An empty provider is a stored route and is returned as such; only a missing role falls back.
    EXPECT_EQ(routing.provider("empty"), "");
    // Role names are case-sensitive, so this misses summary and gets the default.
    EXPECT_EQ(routing.provider("Summary"), "fallback");
    // Workflow and step lookups return an optional and do not fall back themselves, which lets a
    // caller tell an empty entry from none.
    EXPECT_EQ(routing.workflowDefault("wf"), std::optional<std::string>(""));
    EXPECT_EQ(routing.workflowDefault("other"), std::nullopt);
    // Step keys join with a full stop and no escaping, so these two name the same route.
    EXPECT_EQ(routing.stepProvider("a.b", "c"), std::optional<std::string>("step"));
    EXPECT_EQ(routing.stepProvider("a", "b.c"), std::optional<std::string>("step"));
}

TEST(LLMRouting, SettersReturnChangedCopies) {
    const LLMRouting original("claude-sonnet");

    const auto named = original.setting("naming_proposal", "ollama:x");
    EXPECT_EQ(named.namingProposal, "ollama:x");
    EXPECT_TRUE(named.additionalRoutes.empty());
    EXPECT_EQ(original.namingProposal, "claude-sonnet");

    // A role's provider is stored untrimmed, unlike a step's provider below.
    const auto role = original.setting("review", " ");
    EXPECT_EQ(role.additionalRoutes.at("review"), " ");
    // default and default_provider are two names for the same field.
    EXPECT_EQ(original.setting("default", "d").defaultProvider, "d");
    EXPECT_EQ(original.setting("default_provider", "d2").defaultProvider, "d2");
    EXPECT_THROW(original.setting("steps", "x"), LLMRoutingError);

    EXPECT_EQ(original.settingWorkflowDefault("wf", "").workflowDefault("wf"), std::optional<std::string>(""));

    // Step providers are trimmed at both ends before they are stored. A text that is blank after
    // trimming removes the route, just as nullopt does.
    const auto stepped = original.settingStepProvider("wf", "s", std::string("  ollama:qwen2.5:7b \n"));
    EXPECT_EQ(stepped.stepProvider("wf", "s"), std::optional<std::string>("ollama:qwen2.5:7b"));
    EXPECT_EQ(stepped.settingStepProvider("wf", "s", std::string("   ")).stepProvider("wf", "s"), std::nullopt);
    EXPECT_EQ(stepped.settingStepProvider("wf", "s", std::nullopt).stepProvider("wf", "s"), std::nullopt);
    // Removing a route that does not exist changes nothing, so the copy equals the original.
    EXPECT_EQ(original.settingStepProvider("wf", "missing", std::nullopt), original);
    EXPECT_TRUE(original.stepRoutes.empty());
}

TEST(ClientProfileEncoding, WritesFieldsInOrderWithRoutingKeysFirst) {
    auto document = sampleDocument();
    document.clientProfile.llmRouting =
        LLMRouting("claude-sonnet", std::string("ollama:llama3"), {{"summary", "a"}, {"review", "b"}, {"Alpha", "c"}},
                   {{"wf", "w"}}, {{"wf.s", "s"}});
    // Roles come out sorted by byte value, not in the order given: Alpha precedes review and
    // summary because capitals sort before small letters. The folder template needs quotes as it
    // starts with a brace, while the search query stays plain because no space follows its colon.
    // The unset target month gets no line at all.
    EXPECT_EQ(encodeClientProfileDocument(document),
              "client_profile:\n"
              "  client_name: Acme\n"
              "  approvers:\n"
              "    owner: owner@example.com\n"
              "  gmail:\n"
              "    account: me@example.com\n"
              "    auth_method: oauth\n"
              "    search_query: has:attachment filename:pdf\n"
              "  paths:\n"
              "    receipts_root: ~/Receipts\n"
              "    folder_name_template: \"{{YYYY}}_{{MM}}_Receipts\"\n"
              "  llm_routing:\n"
              "    default: ollama:llama3\n"
              "    naming_proposal: claude-sonnet\n"
              "    Alpha: c\n"
              "    review: b\n"
              "    summary: a\n"
              "    workflows:\n"
              "      wf: w\n"
              "    steps:\n"
              "      wf.s: s\n"
              "  monthly_llm_budget_usd: 25\n");
}

TEST(ClientProfileEncoding, RefusesReservedRoleLeftInRoutesInsteadOfWritingAKeyTwice) {
    auto document = sampleDocument();
    for (const char* role : {"default", "default_provider", "naming_proposal", "workflows", "steps"}) {
        // Assigning the map directly bypasses the checks in the constructor and in setting, so the
        // encoder has to refuse these names itself. Otherwise default, for example, would appear
        // twice under llm_routing and the decoder would reject the saved file.
        document.clientProfile.llmRouting.additionalRoutes = {{role, "x"}};
        EXPECT_THROW(encodeClientProfileDocument(document), LLMRoutingError) << role;
    }
}

// routing is appended straight after the colon, so it must bring its own leading space. extraGmail
// must be whole lines, indented by four spaces and ending in a newline, to land inside the gmail
// mapping.
std::string profileYaml(const std::string& routing, const std::string& extraGmail = "") {
    return "client_profile:\n"
           "  client_name: Acme\n"
           "  approvers: {owner: o}\n"
           "  gmail:\n"
           "    account: a\n"
           "    auth_method: oauth\n"
           "    search_query: q\n" +
           extraGmail +
           "  paths: {receipts_root: r, folder_name_template: t}\n"
           "  llm_routing:" + routing + "\n"
           "  monthly_llm_budget_usd: 5\n";
}

TEST(ClientProfileDecoding, RoutingKeysAndFallbacks) {
    struct Case {
        const char* routing;
        const char* defaultProvider;
        const char* namingProposal;
        Text::CanonicalMap<std::string> roles;
    };
    // A missing naming provider becomes claude-sonnet and a missing default follows the naming
    // provider: naming ollama:x alone gives ollama:x for both, and an empty naming text is kept
    // for both. When both names of the default are present, the later one in the file wins, so a
    // then b gives b. Default with a capital is an ordinary role, and the scalars 5 and yes are
    // kept as the text written.
    const Case cases[] = {
        {" {}", "claude-sonnet", "claude-sonnet", {}},
        {" {default_provider: 'ollama:llama3'}", "ollama:llama3", "claude-sonnet", {}},
        {" {naming_proposal: 'ollama:x'}", "ollama:x", "ollama:x", {}},
        {" {naming_proposal: ''}", "", "", {}},
        {" {default: a, default_provider: b}", "b", "claude-sonnet", {}},
        {" {default_provider: b, default: a}", "a", "claude-sonnet", {}},
        {" {Default: x, summary: 5, flag: yes}", "claude-sonnet", "claude-sonnet",
         {{"Default", "x"}, {"summary", "5"}, {"flag", "yes"}}},
    };
    for (const auto& c : cases) {
        const auto routing = decodeClientProfileDocument(profileYaml(c.routing)).clientProfile.llmRouting;
        EXPECT_EQ(routing.defaultProvider, c.defaultProvider) << c.routing;
        EXPECT_EQ(routing.namingProposal, c.namingProposal) << c.routing;
        EXPECT_EQ(routing.additionalRoutes, c.roles) << c.routing;
    }
    const auto nested = decodeClientProfileDocument(profileYaml(" {workflows: {wf: p}, steps: {wf.s: q}}"));
    EXPECT_EQ(nested.clientProfile.llmRouting.workflowDefault("wf"), std::optional<std::string>("p"));
    EXPECT_EQ(nested.clientProfile.llmRouting.stepProvider("wf", "s"), std::optional<std::string>("q"));
}

TEST(ClientProfileDecoding, EmptyRoutingWritesBackExactlyTheTwoKeys) {
    const auto document = decodeClientProfileDocument(profileYaml(" {}"));
    const std::string written = encodeClientProfileDocument(document);
    // The expected text runs on into the monthly line, so an empty workflows or steps mapping
    // written in between would fail the search.
    EXPECT_NE(written.find("  llm_routing:\n    default: claude-sonnet\n    naming_proposal: claude-sonnet\n  monthly"),
              std::string::npos)
        << written;
}

TEST(ClientProfileDecoding, WrongKindsAndMissingKeysFailTheWholeProfile) {
    // Covers a list or mapping where a provider text belongs, a list or plain text where a mapping
    // belongs, missing sections, a document that is not a mapping, and a repeated key. Each must
    // raise DecodingError instead of yielding a partly filled profile.
    const std::string failing[] = {
        profileYaml(" {summary: [a]}"),
        profileYaml(" {workflows: [a]}"),
        profileYaml(" {steps: {a: {b: c}}}"),
        profileYaml(" plain"),
        "client_profile:\n  client_name: Acme\n",
        "client_profile:\n  client_name: [Acme]\n  approvers: {owner: o}\n",
        "just text",
        "client_profile: {a: 1, a: 2}",
    };
    for (const auto& text : failing) {
        EXPECT_THROW(decodeClientProfileDocument(text), DecodingError) << text;
    }
    const auto budget = profileYaml(" {}");
    // The budget must be a plain integer: a quoted 5 is text, 2.5 has a fraction and five is a
    // word.
    for (const char* bad : {"'5'", "2.5", "five"}) {
        std::string text = budget;
        // The digit sits five characters into the match, after "usd: ", so only that one character
        // is replaced.
        text.replace(text.find("usd: 5") + 5, 1, bad);
        EXPECT_THROW(decodeClientProfileDocument(text), DecodingError) << text;
    }
}

TEST(ClientProfileDecoding, TargetMonthIsOptionalAndUnknownKeysAreDropped) {
    // A missing key, a key without a value and an explicit null all mean no target month, and none
    // of them is written back.
    for (const char* month : {"", "    target_year_month:\n", "    target_year_month: ~\n"}) {
        const auto document = decodeClientProfileDocument(profileYaml(" {}", month));
        EXPECT_EQ(document.clientProfile.gmail.targetYearMonth, std::nullopt);
        EXPECT_EQ(encodeClientProfileDocument(document).find("target_year_month"), std::string::npos);
    }
    // extra_top and label are unknown keys and get lost on saving. custom_role sits under
    // llm_routing, where an unfamiliar key is a role, so it must survive.
    auto text = "extra_top: 1\n" + profileYaml(" {custom_role: p}", "    target_year_month: 2024-05\n    label: x\n");
    const auto document = decodeClientProfileDocument(text);
    EXPECT_EQ(document.clientProfile.gmail.targetYearMonth, std::optional<std::string>("2024-05"));
    const auto written = encodeClientProfileDocument(document);
    EXPECT_EQ(written.find("extra_top"), std::string::npos);
    EXPECT_EQ(written.find("label"), std::string::npos);
    EXPECT_NE(written.find("custom_role: p"), std::string::npos);
}

TEST(ClientProfileDecoding, TrickyTextsSurviveTheRoundTrip) {
    // Many of these change meaning when written as plain YAML: null and boolean words, integers in
    // several bases, 1:30 as a base-60 number, infinities, and texts that start with an indicator
    // such as # or *. Others have spaces, tabs or line breaks that a plain scalar would lose. The
    // encoder has to quote or escape where needed for each to come back as the same text.
    const std::vector<std::string> tricky = {
        "", "~", "null", "NULL", "yes", "No", "on", "OFF", "true", "5", "-7", "0x1F", "017", "1:30", "1.5",
        "1e3", ".inf", ".NaN", "2024-05", " padded ", "\ttab", "line\nbreak", "{{YYYY}}_{{MM}}_Receipts",
        "# not a comment", "- not a list", "key: value", "'quoted'", "\"dq\"", "&anchor", "*alias", "!tag",
        "@at", "%pct", "<<", "Größe ✓", "ollama:qwen2.5:7b", "~/Receipts", "[a, b]", "{a: b}"};
    for (const auto& text : tricky) {
        auto document = sampleDocument();
        auto& profile = document.clientProfile;
        profile.clientName = text;
        profile.approvers.owner = text;
        profile.gmail = {text, text, text, text};
        profile.paths = {text, text};
        // Puts the text in key positions as well as values, since keys need the same quoting. The
        // empty text is replaced for the role name only; the workflow key stays empty and the step
        // key becomes a lone full stop.
        profile.llmRouting = LLMRouting(text, text, {{text.empty() ? "empty-role" : text, text}}, {{text, text}},
                                        {{text + "." + text, text}});
        profile.monthlyLLMBudgetUSD = -3;
        const std::string written = encodeClientProfileDocument(document);
        ClientProfileDocument read;
        // An assertion, not an expectation: after a throw, read would still be a blank document
        // and comparing it would only add noise.
        ASSERT_NO_THROW(read = decodeClientProfileDocument(written)) << written;
        EXPECT_EQ(read, document) << "text: [" << text << "]\n" << written;
    }
}

TEST(ClientProfileDecoding, RolesNamedLikeRoutingKeysStillLoadAfterSave) {
    auto document = sampleDocument();
    // Both default names write the same field, so the later ollama:b replaces ollama:a. Had any of
    // the three names landed in the additional routes, encoding would throw.
    document.clientProfile.llmRouting = document.clientProfile.llmRouting.setting("default", "ollama:a")
                                            .setting("default_provider", "ollama:b")
                                            .setting("naming_proposal", "ollama:c");
    const auto read = decodeClientProfileDocument(encodeClientProfileDocument(document));
    EXPECT_EQ(read, document);
    EXPECT_EQ(read.clientProfile.llmRouting.defaultProvider, "ollama:b");
    EXPECT_EQ(read.clientProfile.llmRouting.namingProposal, "ollama:c");
}

// "café" with a precomposed é and with e + U+0301: one text, two spellings.
const std::string kComposed = "caf\xC3\xA9";
const std::string kDecomposed = "cafe\xCC\x81";

TEST(LLMRouting, LookupsFindARouteUnderEitherSpelling) {
    struct Case {
        std::string stored, asked;
    };
    // Two cases ask under the spelling that was not stored, one in each direction; the last asks
    // under the stored one as a control.
    for (const Case& c : {Case{kComposed, kDecomposed}, Case{kDecomposed, kComposed}, Case{kComposed, kComposed}}) {
        SCOPED_TRACE(c.stored + " asked as " + c.asked);
        // The step key has the accented name on both sides of the full stop, so the match must
        // hold across the whole joined key.
        const LLMRouting routing("naming", std::string("fallback"), {{c.stored, "role"}}, {{c.stored, "workflow"}},
                                 {{LLMRouting::stepKey(c.stored, c.stored), "step"}});
        EXPECT_EQ(routing.provider(c.asked), "role");
        EXPECT_EQ(routing.workflowDefault(c.asked), std::optional<std::string>("workflow"));
        EXPECT_EQ(routing.stepProvider(c.asked, c.asked), std::optional<std::string>("step"));
        // Without its accent the word is a different name, so matching must not simply strip
        // accents.
        EXPECT_EQ(routing.provider("cafe"), "fallback");
    }
}

TEST(LLMRouting, SettingUnderTheOtherSpellingReplacesTheRouteAndTheProfileLoadsAgain) {
    // Each pair of calls uses both spellings, so the second must find the first one's entry. The
    // role ends as b, the workflow as w2 and the step as p2, while the last pair sets a route and
    // then removes it under the other spelling.
    const LLMRouting routing = LLMRouting("claude-sonnet")
                                   .setting(kComposed, "a")
                                   .setting(kDecomposed, "b")
                                   .settingWorkflowDefault(kDecomposed, "w1")
                                   .settingWorkflowDefault(kComposed, "w2")
                                   .settingStepProvider(kComposed, "s", std::string("p1"))
                                   .settingStepProvider(kDecomposed, "s", std::string("p2"))
                                   .settingStepProvider("wf", kComposed, std::string("gone"))
                                   .settingStepProvider("wf", kDecomposed, std::nullopt);
    // One route each, kept under the spelling first written, holding the later provider.
    EXPECT_EQ(routing.additionalRoutes, (Text::CanonicalMap<std::string>{{kComposed, "b"}}));
    // Checks the stored key's own bytes, as a lookup would succeed under either spelling and could
    // not show which was kept.
    EXPECT_EQ(routing.additionalRoutes.begin()->first, kComposed);
    EXPECT_EQ(routing.workflowDefaults.begin()->first, kDecomposed);
    EXPECT_EQ(routing.workflowDefault(kComposed), std::optional<std::string>("w2"));
    // Only the p2 route is left; had the removal missed the other spelling, gone would still be
    // here.
    EXPECT_EQ(routing.stepRoutes.size(), 1u);
    EXPECT_EQ(routing.stepProvider(kDecomposed, "s"), std::optional<std::string>("p2"));

    auto document = sampleDocument();
    document.clientProfile.llmRouting = routing;
    const std::string written = encodeClientProfileDocument(document);
    const auto reloaded = decodeClientProfileDocument(written);
    // Two entries for one name would have been written as two keys and refused here as a repeat.
    EXPECT_EQ(reloaded, document);
    EXPECT_EQ(reloaded.clientProfile.llmRouting.provider(kDecomposed), "b");

    // A file that spells one role both ways was never written by us and stays refused.
    try {
        decodeClientProfileDocument(profileYaml(" {" + kComposed + ": a, " + kDecomposed + ": b}"));
        ADD_FAILURE() << "a role spelt twice was accepted";
    } catch (const DecodingError& error) {
        // The message is checked as well, because DecodingError is also raised for wrong kinds and
        // missing keys.
        EXPECT_NE(std::string(error.what()).find("Repeated mapping key"), std::string::npos) << error.what();
    }
}

TEST(ClientProfileValue, UsesTheFileKeyNames) {
    auto document = sampleDocument();
    document.clientProfile.gmail.targetYearMonth = "2026-11";
    // Builds a value tree under the same key names as the YAML file, so code that looks up paths
    // such as paths.receipts_root depends on these names staying in step.
    const auto value = clientProfileValue(document.clientProfile);
    const auto& object = value.asObject();
    EXPECT_EQ(object.at("paths").asObject().at("receipts_root").asString(), "~/Receipts");
    EXPECT_EQ(object.at("gmail").asObject().at("target_year_month").asString(), "2026-11");
    // Comes from the default-constructed routing that sampleDocument leaves in place.
    EXPECT_EQ(object.at("llm_routing").asObject().at("default").asString(), "claude-sonnet");
    // Read as an integer: the budget must not turn into text in the tree.
    EXPECT_EQ(object.at("monthly_llm_budget_usd").asInt(), 25);
    // Empty nested maps are left out entirely, as in the encoded file.
    EXPECT_EQ(object.at("llm_routing").asObject().count("workflows"), 0u);
}

}  // namespace
}  // namespace vantrel
