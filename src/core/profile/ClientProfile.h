#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/workflow/WorkflowValue.h"

namespace vantrel {

class YamlDecoder;

// A role name that the routing file form reserves for its own keys ("workflows", "steps").
class LLMRoutingError : public std::invalid_argument {
public:
    enum class Kind { ReservedRoleName };

    LLMRoutingError(Kind kind, std::string role);
    Kind kind() const noexcept { return kind_; }
    const std::string& role() const noexcept { return role_; }
    static const char* typeName() noexcept { return "LLMRoutingError"; }

private:
    Kind kind_;
    std::string role_;
};

// Which LLM provider serves each kind of work. A provider is an opaque text ("claude-sonnet",
// "ollama:qwen2.5:7b"); the run engine interprets it.
struct LLMRouting {
    static constexpr std::string_view namingProposalRole = "naming_proposal";
    static constexpr std::string_view defaultNamingProposal = "claude-sonnet";

    std::string defaultProvider;
    std::string namingProposal;
    // Keys are looked up as text: any canonically equivalent spelling finds a route.
    Text::CanonicalMap<std::string> additionalRoutes;  // by role name
    Text::CanonicalMap<std::string> workflowDefaults;  // by workflow id
    Text::CanonicalMap<std::string> stepRoutes;        // by "<workflow id>.<step id>"

    // An absent default provider takes the naming proposal. Role routes named "default" or
    // "default_provider" set the default provider and "naming_proposal" the naming route, so that
    // every route has a place in the file; "workflows" and "steps" throw LLMRoutingError.
    LLMRouting() : LLMRouting(std::string(defaultNamingProposal)) {}
    explicit LLMRouting(std::string namingProposal,
                        std::optional<std::string> defaultProvider = std::nullopt,
                        Text::CanonicalMap<std::string> additionalRoutes = {},
                        Text::CanonicalMap<std::string> workflowDefaults = {},
                        Text::CanonicalMap<std::string> stepRoutes = {});

    static std::string stepKey(std::string_view workflowID, std::string_view stepID);

    // The provider of a role: the naming route for "naming_proposal", else the role's own route
    // (an empty one included), else the default provider.
    std::string provider(std::string_view role) const;
    // A copy with the role's route set, provider stored unchanged. Same role rules as the
    // constructor; throws LLMRoutingError for "workflows" and "steps".
    LLMRouting setting(std::string_view role, std::string provider) const;
    std::optional<std::string> workflowDefault(std::string_view workflowID) const;
    std::optional<std::string> stepProvider(std::string_view workflowID, std::string_view stepID) const;
    LLMRouting settingWorkflowDefault(std::string_view workflowID, std::string provider) const;
    // Stores the provider trimmed; an absent or blank provider removes the step's route.
    LLMRouting settingStepProvider(std::string_view workflowID, std::string_view stepID,
                                   std::optional<std::string> provider) const;

    friend bool operator==(const LLMRouting& lhs, const LLMRouting& rhs);
};

struct Approvers {
    std::string owner;
    friend bool operator==(const Approvers& lhs, const Approvers& rhs);
};

struct GmailProfile {
    std::string account;
    std::string authMethod;
    std::string searchQuery;
    std::optional<std::string> targetYearMonth;
    friend bool operator==(const GmailProfile& lhs, const GmailProfile& rhs);
};

struct PathProfile {
    std::string receiptsRoot;        // as written, a leading "~" unexpanded
    std::string folderNameTemplate;  // expanded by the run engine
    friend bool operator==(const PathProfile& lhs, const PathProfile& rhs);
};

// The user's own settings that workflows read. Nothing here judges the content of a field.
struct ClientProfile {
    std::string clientName;
    Approvers approvers;
    GmailProfile gmail;
    PathProfile paths;
    LLMRouting llmRouting;
    std::int64_t monthlyLLMBudgetUSD = 0;
    friend bool operator==(const ClientProfile& lhs, const ClientProfile& rhs);
};

// The top of client_profile.yml.
struct ClientProfileDocument {
    ClientProfile clientProfile;
    friend bool operator==(const ClientProfileDocument& lhs, const ClientProfileDocument& rhs);
};

// YAML form. Decoding throws DecodingError (with the reader's own errors for text that is no
// YAML); encoding throws LLMRoutingError for a reserved role name left in `additionalRoutes`
// and YamlEmitterError for text that is not UTF-8.
ClientProfileDocument decodeClientProfileDocument(std::string_view yaml);
ClientProfileDocument decodeClientProfileDocument(const YamlDecoder& root);
std::string encodeClientProfileDocument(const ClientProfileDocument& document);

// The profile as a tree with the file's key names, against which templates such as
// profile.paths.receipts_root are resolved.
WorkflowValue clientProfileValue(const ClientProfile& profile);

}  // namespace vantrel
