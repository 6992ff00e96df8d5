/*
 * Pins down how a client profile's LLM routing is built, queried and changed, and how the profile
 * is turned into YAML text and into an object value. Role lookups fall back to the default
 * provider, while workflow and step lookups give nullopt when no route exists. Edits return a new
 * routing and leave the source as it was. The encoding and value tests start from one shared
 * sample and change just the part they check.
 */
#include "core/ClientProfile.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

// llmRouting is left as the profile constructs it, which the value test relies on when it expects
// claude-sonnet. targetYearMonth stays unset, so the encoded text below has no such key.
ClientProfileDocument sampleDocument() {
    ClientProfile profile;
    profile.clientName = "Acme";
    profile.approvers.owner = "owner@example.com";
    profile.gmail = {"me@example.com", "oauth", "has:attachment filename:pdf", std::nullopt};
    profile.paths = {"~/Receipts", "{{YYYY}}_{{MM}}_Receipts"};
    profile.monthlyLLMBudgetUSD = 25;
    return ClientProfileDocument{profile};
}

TEST(LLMRouting, ConstructorFallsBackToNamingProposalAndFilesReservedRoles) {
    LLMRouting plain("claude-sonnet");
    EXPECT_EQ(plain.defaultProvider, "claude-sonnet");
    EXPECT_EQ(plain.provider("summary"), "claude-sonnet");

    // Reserved roles in the route map move to their own fields: default gives d although the
    // second argument is nullopt, naming_proposal replaces the first argument n with m, and just
    // summary stays behind.
    LLMRouting routed("n", std::nullopt, {{"default", "d"}, {"naming_proposal", "m"}, {"summary", "s"}});
    EXPECT_EQ(routed.defaultProvider, "d");
    EXPECT_EQ(routed.namingProposal, "m");
    EXPECT_EQ(routed.additionalRoutes, (std::map<std::string, std::string>{{"summary", "s"}}));

    // workflows names a section of the written routing, so it can't double as a role.
    EXPECT_THROW(LLMRouting("n", std::nullopt, {{"workflows", "x"}}), LLMRoutingError);
}

TEST(LLMRouting, ProviderLookups) {
    LLMRouting routing("naming", std::string("fallback"), {{"empty", ""}, {"summary", "s"}},
                       {{"wf", ""}}, {{"a.b.c", "step"}});
    EXPECT_EQ(routing.provider("naming_proposal"), "naming");
    EXPECT_EQ(routing.provider("summary"), "s");
    // An explicit empty route counts as found; the default steps in just for a missing key. Role
    // names are case-sensitive, so Summary is missing here.
    EXPECT_EQ(routing.provider("empty"), "");
    EXPECT_EQ(routing.provider("Summary"), "fallback");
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

    // A blank provider is kept as given for a role, whereas a blank step provider removes the
    // step's route.
    const auto role = original.setting("review", " ");
    EXPECT_EQ(role.additionalRoutes.at("review"), " ");
    EXPECT_EQ(original.setting("default", "d").defaultProvider, "d");
    EXPECT_EQ(original.setting("default_provider", "d2").defaultProvider, "d2");
    EXPECT_THROW(original.setting("steps", "x"), LLMRoutingError);

    EXPECT_EQ(original.settingWorkflowDefault("wf", "").workflowDefault("wf"), std::optional<std::string>(""));

    // Trimming touches just the ends, so the colons inside the provider name survive.
    const auto stepped = original.settingStepProvider("wf", "s", std::string("  ollama:qwen2.5:7b \n"));
    EXPECT_EQ(stepped.stepProvider("wf", "s"), std::optional<std::string>("ollama:qwen2.5:7b"));
    EXPECT_EQ(stepped.settingStepProvider("wf", "s", std::string("   ")).stepProvider("wf", "s"), std::nullopt);
    EXPECT_EQ(stepped.settingStepProvider("wf", "s", std::nullopt).stepProvider("wf", "s"), std::nullopt);
    EXPECT_EQ(original.settingStepProvider("wf", "missing", std::nullopt), original);
    EXPECT_TRUE(original.stepRoutes.empty());
}

TEST(ClientProfileEncoding, WritesFieldsInOrderWithRoutingKeysFirst) {
    auto document = sampleDocument();
    // Roles are written in byte order, so Alpha comes before review and summary, whatever order
    // they were given in. default and naming_proposal go ahead of them.
    document.clientProfile.llmRouting =
        LLMRouting("claude-sonnet", std::string("ollama:llama3"), {{"summary", "a"}, {"review", "b"}, {"Alpha", "c"}},
                   {{"wf", "w"}}, {{"wf.s", "s"}});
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
        // Assigning the map directly goes round the constructor's sorting of reserved roles, so
        // the encoder has to catch them itself.
        document.clientProfile.llmRouting.additionalRoutes = {{role, "x"}};
        EXPECT_THROW(encodeClientProfileDocument(document), LLMRoutingError) << role;
    }
}

TEST(ClientProfileValue, UsesTheFileKeyNames) {
    auto document = sampleDocument();
    document.clientProfile.gmail.targetYearMonth = "2026-11";
    const auto value = clientProfileValue(document.clientProfile);
    const auto& object = value.asObject();
    EXPECT_EQ(object.at("paths").asObject().at("receipts_root").asString(), "~/Receipts");
    EXPECT_EQ(object.at("gmail").asObject().at("target_year_month").asString(), "2026-11");
    EXPECT_EQ(object.at("llm_routing").asObject().at("default").asString(), "claude-sonnet");
    EXPECT_EQ(object.at("monthly_llm_budget_usd").asInt(), 25);
    // An empty workflow map yields no key at all.
    EXPECT_EQ(object.at("llm_routing").asObject().count("workflows"), 0u);
}

}  // namespace
}  // namespace vantrel
