/*
 * Reads a client profile from YAML. The text overload parses and passes the root to the decoder
 * overload, which enters "client_profile" and fills the profile section by section. Routing is
 * walked member by member, because its role names are open, while the other sections are read by
 * fixed keys.
 */
#include <string>
#include <utility>

#include "core/base/Text.h"
#include "core/profile/ClientProfile.h"
#include "core/yaml/YamlDecoder.h"

namespace vantrel {

namespace {

LLMRouting decodeRouting(const YamlDecoder& mapping) {
    LLMRouting routing;
    routing.additionalRoutes.clear();
    std::optional<std::string> defaultProvider;
    // Key by key in document order, so the later of "default" and "default_provider" wins.
    for (const auto& [key, value] : mapping.members()) {
        if (Text::canonicallyEqual(key, "default") || Text::canonicallyEqual(key, "default_provider")) {
            defaultProvider = value.string();
        } else if (Text::canonicallyEqual(key, "workflows")) {
            routing.workflowDefaults = value.membersOf([](const YamlDecoder& entry) { return entry.string(); });
        } else if (Text::canonicallyEqual(key, "steps")) {
            routing.stepRoutes = value.membersOf([](const YamlDecoder& entry) { return entry.string(); });
        } else {
            // Every other key is taken as a role, "naming_proposal" included until the loop ends.
            // Equivalent spellings share one entry, and the later value wins.
            routing.additionalRoutes[key] = value.string();
        }
    }
    auto naming = routing.additionalRoutes.find(LLMRouting::namingProposalRole);
    if (naming != routing.additionalRoutes.end()) {
        // The text is moved out before erase destroys the entry. The entry must go, since
        // writeRouting refuses a route of that name in the map.
        routing.namingProposal = std::move(naming->second);
        routing.additionalRoutes.erase(naming);
    } else {
        routing.namingProposal = std::string(LLMRouting::defaultNamingProposal);
    }
    // Must follow the naming step, whose result is the fallback. With only "naming_proposal:
    // ollama:x" in the file, both fields become "ollama:x"; with neither key, both become
    // "claude-sonnet".
    routing.defaultProvider = defaultProvider.value_or(routing.namingProposal);
    return routing;
}

ClientProfile decodeProfile(const YamlDecoder& mapping) {
    ClientProfile profile;
    profile.clientName = mapping.requiredString("client_name");

    const YamlDecoder approvers = mapping.nested("approvers");
    profile.approvers.owner = approvers.requiredString("owner");

    const YamlDecoder gmail = mapping.nested("gmail");
    profile.gmail.account = gmail.requiredString("account");
    profile.gmail.authMethod = gmail.requiredString("auth_method");
    profile.gmail.searchQuery = gmail.requiredString("search_query");
    profile.gmail.targetYearMonth = gmail.optionalString("target_year_month");

    const YamlDecoder paths = mapping.nested("paths");
    profile.paths.receiptsRoot = paths.requiredString("receipts_root");
    profile.paths.folderNameTemplate = paths.requiredString("folder_name_template");

    profile.llmRouting = decodeRouting(mapping.nested("llm_routing"));
    profile.monthlyLLMBudgetUSD = mapping.requiredInt("monthly_llm_budget_usd");
    return profile;
}

}  // namespace

ClientProfileDocument decodeClientProfileDocument(const YamlDecoder& root) {
    return ClientProfileDocument{decodeProfile(root.nested("client_profile"))};
}

ClientProfileDocument decodeClientProfileDocument(std::string_view yaml) {
    return decodeClientProfileDocument(YamlDecoder::parse(yaml));
}

}  // namespace vantrel
