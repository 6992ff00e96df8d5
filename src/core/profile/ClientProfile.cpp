/*
 * Turns a client profile into its YAML file form and into a value tree, and holds the rules for
 * LLM routing and for equality. Role routes given to the constructor or to setting go through
 * applyRoute, which sends the special names to their own fields and plain roles to
 * additionalRoutes. Because that map is public, writeRouting checks it again before writing. The
 * setting functions leave their object alone and return an altered copy. Single texts are compared
 * by canonical equivalence, so two Unicode spellings of one name count as the same.
 */
#include "core/profile/ClientProfile.h"

#include <utility>
#include <vector>

#include "core/base/Text.h"
#include "core/yaml/YamlEmitter.h"

namespace vantrel {

namespace {

constexpr std::string_view kDefaultKey = "default";
constexpr std::string_view kDefaultProviderKey = "default_provider";
constexpr std::string_view kWorkflowsKey = "workflows";
constexpr std::string_view kStepsKey = "steps";

// These keys hold nested tables in the file form, so a role of the same name would collide with a
// table.
bool isReservedRole(std::string_view role) {
    return Text::canonicallyEqual(role, kWorkflowsKey) || Text::canonicallyEqual(role, kStepsKey);
}
// Both spellings are accepted for the default provider, but writeRouting writes only "default".
bool isDefaultRole(std::string_view role) {
    return Text::canonicallyEqual(role, kDefaultKey) || Text::canonicallyEqual(role, kDefaultProviderKey);
}
bool isNamingProposalRole(std::string_view role) { return Text::canonicallyEqual(role, LLMRouting::namingProposalRole); }

bool optionalTextsEqual(const std::optional<std::string>& lhs, const std::optional<std::string>& rhs) {
    // An absent text and an empty one are different. Once both sides are known to be present or
    // both absent, testing lhs alone is enough before dereferencing the two.
    if (lhs.has_value() != rhs.has_value()) return false;
    return !lhs || Text::canonicallyEqual(*lhs, *rhs);
}

// Puts one role route where the file form keeps it.
void applyRoute(LLMRouting& routing, std::string_view role, std::string provider) {
    if (isReservedRole(role)) throw LLMRoutingError(LLMRoutingError::Kind::ReservedRoleName, std::string(role));
    if (isNamingProposalRole(role)) {
        routing.namingProposal = std::move(provider);
    } else if (isDefaultRole(role)) {
        routing.defaultProvider = std::move(provider);
    } else {
        // A role already stored under an equivalent spelling keeps its old key and gets the new
        // provider.
        routing.additionalRoutes.insert_or_assign(std::string(role), std::move(provider));
    }
}

void writeTextMap(YamlEmitter& out, const Text::CanonicalMap<std::string>& entries) {
    out.beginMapping();
    for (const auto& [key, value] : entries) {
        out.text(key);
        out.text(value);
    }
    out.endMapping();
}

void writeRouting(YamlEmitter& out, const LLMRouting& routing) {
    // The whole map is checked before the mapping is opened. A route named "default" or
    // "naming_proposal" would otherwise repeat a key written from the fixed fields below, and
    // "workflows" or "steps" would clash with the tables.
    for (const auto& [role, provider] : routing.additionalRoutes) {
        (void)provider;
        if (isReservedRole(role) || isDefaultRole(role) || isNamingProposalRole(role)) {
            throw LLMRoutingError(LLMRoutingError::Kind::ReservedRoleName, role);
        }
    }
    out.beginMapping();
    out.text(kDefaultKey);
    out.text(routing.defaultProvider);
    out.text(LLMRouting::namingProposalRole);
    out.text(routing.namingProposal);
    // The routes are in code-point order after NFC, each key spelt as first written.
    for (const auto& [role, provider] : routing.additionalRoutes) {
        out.text(role);
        out.text(provider);
    }
    // An empty table is left out. The decoder gives an empty map when the key is missing, so the
    // routing reads back the same.
    if (!routing.workflowDefaults.empty()) {
        out.text(kWorkflowsKey);
        writeTextMap(out, routing.workflowDefaults);
    }
    if (!routing.stepRoutes.empty()) {
        out.text(kStepsKey);
        writeTextMap(out, routing.stepRoutes);
    }
    out.endMapping();
}

WorkflowValue textMapValue(const Text::CanonicalMap<std::string>& entries) {
    WorkflowValueObject object;
    for (const auto& [key, value] : entries) object.emplace(key, WorkflowValue::string(value));
    return WorkflowValue::object(std::move(object));
}

}  // namespace

// The message is built in the base class before role is moved into role_, so both get the full
// name.
LLMRoutingError::LLMRoutingError(Kind kind, std::string role)
    : std::invalid_argument("The LLM routing cannot hold a role named " + role +
                            ": the name is reserved for its own key"),
      kind_(kind),
      role_(std::move(role)) {}

LLMRouting::LLMRouting(std::string namingProposal, std::optional<std::string> defaultProvider,
                       Text::CanonicalMap<std::string> additionalRoutes,
                       Text::CanonicalMap<std::string> workflowDefaults,
                       Text::CanonicalMap<std::string> stepRoutes)
    : namingProposal(std::move(namingProposal)),
      workflowDefaults(std::move(workflowDefaults)),
      stepRoutes(std::move(stepRoutes)) {
    // The this-> is needed on both sides: the parameters hide the members of the same name, and
    // the namingProposal parameter has already been moved from.
    this->defaultProvider = defaultProvider.value_or(this->namingProposal);
    // Runs after the default is settled, so a "default" route overrides it, but a
    // "naming_proposal" route does not feed the fallback. With namingProposal "a", no default and
    // a route from "naming_proposal" to "b", the default stays "a" and the naming route becomes
    // "b".
    for (auto& [role, provider] : additionalRoutes) applyRoute(*this, role, std::move(provider));
}

// Writers and readers of stepRoutes must build their keys here so that they match: workflow
// "invoices" and step "rename" give "invoices.rename".
std::string LLMRouting::stepKey(std::string_view workflowID, std::string_view stepID) {
    std::string key(workflowID);
    key += '.';
    key += stepID;
    return key;
}

std::string LLMRouting::provider(std::string_view role) const {
    // The naming provider lives in its own field, so it is answered before the map is searched.
    if (isNamingProposalRole(role)) return namingProposal;
    if (auto found = additionalRoutes.find(role); found != additionalRoutes.end()) return found->second;
    return defaultProvider;
}

LLMRouting LLMRouting::setting(std::string_view role, std::string provider) const {
    LLMRouting copy = *this;
    applyRoute(copy, role, std::move(provider));
    return copy;
}

// Does not fall back to the default provider: nullopt tells the caller that the workflow has no
// entry of its own, while a stored empty text comes back as a present value.
std::optional<std::string> LLMRouting::workflowDefault(std::string_view workflowID) const {
    if (auto found = workflowDefaults.find(workflowID); found != workflowDefaults.end()) {
        return found->second;
    }
    return std::nullopt;
}

std::optional<std::string> LLMRouting::stepProvider(std::string_view workflowID, std::string_view stepID) const {
    if (auto found = stepRoutes.find(stepKey(workflowID, stepID)); found != stepRoutes.end()) return found->second;
    return std::nullopt;
}

// The provider is stored as given, even when blank, unlike settingStepProvider, which trims it and
// treats blank as removal.
LLMRouting LLMRouting::settingWorkflowDefault(std::string_view workflowID, std::string provider) const {
    LLMRouting copy = *this;
    copy.workflowDefaults.insert_or_assign(std::string(workflowID), std::move(provider));
    return copy;
}

LLMRouting LLMRouting::settingStepProvider(std::string_view workflowID, std::string_view stepID,
                                           std::optional<std::string> provider) const {
    LLMRouting copy = *this;
    const std::string key = stepKey(workflowID, stepID);
    // Absent and blank both become an empty value, which means removal. "ollama:x" with spaces
    // around it is stored as "ollama:x", while a text of spaces erases the entry. Erasing a key
    // that has no entry changes nothing.
    std::string value = provider ? std::string(Text::trim(*provider)) : std::string();
    if (value.empty()) {
        copy.stepRoutes.erase(key);
    } else {
        copy.stepRoutes.insert_or_assign(key, std::move(value));
    }
    return copy;
}

// The default is compared as resolved, so a routing whose default came from the naming proposal
// equals one that was given the same provider explicitly.
bool operator==(const LLMRouting& lhs, const LLMRouting& rhs) {
    return Text::canonicallyEqual(lhs.defaultProvider, rhs.defaultProvider) &&
           Text::canonicallyEqual(lhs.namingProposal, rhs.namingProposal) &&
           lhs.additionalRoutes == rhs.additionalRoutes && lhs.workflowDefaults == rhs.workflowDefaults &&
           lhs.stepRoutes == rhs.stepRoutes;
}

bool operator==(const Approvers& lhs, const Approvers& rhs) { return Text::canonicallyEqual(lhs.owner, rhs.owner); }

bool operator==(const GmailProfile& lhs, const GmailProfile& rhs) {
    return Text::canonicallyEqual(lhs.account, rhs.account) && Text::canonicallyEqual(lhs.authMethod, rhs.authMethod) &&
           Text::canonicallyEqual(lhs.searchQuery, rhs.searchQuery) &&
           optionalTextsEqual(lhs.targetYearMonth, rhs.targetYearMonth);
}

bool operator==(const PathProfile& lhs, const PathProfile& rhs) {
    return Text::canonicallyEqual(lhs.receiptsRoot, rhs.receiptsRoot) &&
           Text::canonicallyEqual(lhs.folderNameTemplate, rhs.folderNameTemplate);
}

bool operator==(const ClientProfile& lhs, const ClientProfile& rhs) {
    return Text::canonicallyEqual(lhs.clientName, rhs.clientName) && lhs.approvers == rhs.approvers &&
           lhs.gmail == rhs.gmail && lhs.paths == rhs.paths && lhs.llmRouting == rhs.llmRouting &&
           lhs.monthlyLLMBudgetUSD == rhs.monthlyLLMBudgetUSD;
}

bool operator==(const ClientProfileDocument& lhs, const ClientProfileDocument& rhs) {
    return lhs.clientProfile == rhs.clientProfile;
}

// Each key is followed by its value or by a nested mapping, which must be closed before the next
// sibling key. The key names must stay in step with those the decoder reads. The emitter is local,
// so when writeRouting throws for a reserved role, the part already written is dropped.
std::string encodeClientProfileDocument(const ClientProfileDocument& document) {
    const ClientProfile& profile = document.clientProfile;
    YamlEmitter out;
    out.beginMapping();
    out.text("client_profile");
    out.beginMapping();

    out.text("client_name");
    out.text(profile.clientName);

    out.text("approvers");
    out.beginMapping();
    out.text("owner");
    out.text(profile.approvers.owner);
    out.endMapping();

    out.text("gmail");
    out.beginMapping();
    out.text("account");
    out.text(profile.gmail.account);
    out.text("auth_method");
    out.text(profile.gmail.authMethod);
    out.text("search_query");
    out.text(profile.gmail.searchQuery);
    // An absent month writes no key at all, and the decoder reads that back as absent; an empty
    // text is still written as a value.
    if (profile.gmail.targetYearMonth) {
        out.text("target_year_month");
        out.text(*profile.gmail.targetYearMonth);
    }
    out.endMapping();

    out.text("paths");
    out.beginMapping();
    out.text("receipts_root");
    out.text(profile.paths.receiptsRoot);
    out.text("folder_name_template");
    out.text(profile.paths.folderNameTemplate);
    out.endMapping();

    out.text("llm_routing");
    writeRouting(out, profile.llmRouting);

    out.text("monthly_llm_budget_usd");
    out.integer(profile.monthlyLLMBudgetUSD);

    out.endMapping();
    out.endMapping();
    return out.finish();
}

WorkflowValue clientProfileValue(const ClientProfile& profile) {
    WorkflowValueObject gmail{{"account", WorkflowValue::string(profile.gmail.account)},
                              {"auth_method", WorkflowValue::string(profile.gmail.authMethod)},
                              {"search_query", WorkflowValue::string(profile.gmail.searchQuery)}};
    if (profile.gmail.targetYearMonth) {
        gmail.emplace("target_year_month", WorkflowValue::string(*profile.gmail.targetYearMonth));
    }
    WorkflowValueObject routing{{"default", WorkflowValue::string(profile.llmRouting.defaultProvider)},
                                {"naming_proposal", WorkflowValue::string(profile.llmRouting.namingProposal)}};
    // Unlike writeRouting, this does not throw for a reserved role. emplace keeps an existing key,
    // so a route named "default" or "naming_proposal" left in the map does not displace the two
    // fields set above.
    for (const auto& [role, provider] : profile.llmRouting.additionalRoutes) {
        routing.emplace(role, WorkflowValue::string(provider));
    }
    // Here insert_or_assign makes the table win over a role route of the same name. With no
    // entries, no table is added to the tree.
    if (!profile.llmRouting.workflowDefaults.empty()) {
        routing.insert_or_assign("workflows", textMapValue(profile.llmRouting.workflowDefaults));
    }
    if (!profile.llmRouting.stepRoutes.empty()) {
        routing.insert_or_assign("steps", textMapValue(profile.llmRouting.stepRoutes));
    }
    return WorkflowValue::object({
        {"client_name", WorkflowValue::string(profile.clientName)},
        {"approvers", WorkflowValue::object({{"owner", WorkflowValue::string(profile.approvers.owner)}})},
        {"gmail", WorkflowValue::object(std::move(gmail))},
        {"paths", WorkflowValue::object({{"receipts_root", WorkflowValue::string(profile.paths.receiptsRoot)},
                                         {"folder_name_template",
                                          WorkflowValue::string(profile.paths.folderNameTemplate)}})},
        {"llm_routing", WorkflowValue::object(std::move(routing))},
        {"monthly_llm_budget_usd", WorkflowValue::integer(profile.monthlyLLMBudgetUSD)},
    });
}

}  // namespace vantrel
