/*
 * Picks the route text for a step by trying sources from the most specific to the most general,
 * then lets two static parsers turn a route into a local or a hosted model name. A blank entry
 * counts as not set at every level, so it passes the choice on instead of ending the search. The
 * parsers share no state with the resolver and trim their own input, so they also accept a route
 * that did not come from it.
 */
#include "runtime/LLMRouteResolver.h"

#include "core/base/Text.h"

#include <exception>
#include <utility>

namespace vantrel {

namespace {

constexpr std::string_view kOllamaPrefix = "ollama:";
constexpr std::string_view kAnthropicPrefix = "anthropic:";
constexpr std::string_view kClaudePrefix = "claude-";
constexpr std::string_view kSonnetAlias = "claude-sonnet";
constexpr std::string_view kSonnetModel = "claude-3-7-sonnet-20250219";

std::optional<std::string> nonBlank(std::string_view text) {
    std::string_view trimmed = Text::trim(text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// The explicit string_view selects the overload above; a plain std::string converts equally well
// to either parameter type, and the call would be ambiguous.
std::optional<std::string> nonBlank(const std::optional<std::string>& text) {
    return text ? nonBlank(std::string_view(*text)) : std::nullopt;
}

// The role's own route in the profile; none for a role the profile does not list.
std::optional<std::string> roleRoute(const LLMRouting& routing, std::string_view role) {
    // The naming role has a field of its own, so an entry under the same name in additionalRoutes
    // is not consulted.
    if (role == LLMRouting::namingProposalRole) return routing.namingProposal;
    if (auto found = routing.additionalRoutes.find(std::string(role)); found != routing.additionalRoutes.end())
        return found->second;
    return std::nullopt;
}

std::optional<std::string> stepDefaultRoute(const FlowStep& step) {
    if (!step.config) return std::nullopt;
    auto found = step.config->find("default_llm_provider");
    // A value of another kind, such as a number, is treated like a missing key, so asString is
    // reached only for a string.
    if (found == step.config->end() || found->second.kind() != WorkflowValue::Kind::String) return std::nullopt;
    return found->second.asString();
}

}  // namespace

LLMRouteResolver::LLMRouteResolver(WorkflowLoader loader, ResourceBundle bundle)
    : loader_(std::move(loader)), bundle_(std::move(bundle)) {}

std::string LLMRouteResolver::resolvedLLMRoute(std::string_view role, std::string_view workflowID,
                                               const FlowStep& step, const ClientProfileDocument& profile) const {
    const LLMRouting& routing = profile.clientProfile.llmRouting;
    if (auto route = nonBlank(routing.stepProvider(workflowID, step.id))) return *route;
    if (auto route = nonBlank(routing.workflowDefault(workflowID))) return *route;
    if (auto route = nonBlank(roleRoute(routing, role))) return *route;
    // This source loads the workflow document, so it is reached only when the three profile
    // entries above are blank.
    if (auto route = nonBlank(workflowRequirementRoute(role, workflowID))) return *route;
    if (auto route = nonBlank(stepDefaultRoute(step))) return *route;
    // The last source is trimmed but not tested for blankness, which is how an empty route can
    // come out.
    return std::string(Text::trim(routing.provider(role)));
}

std::optional<std::string> LLMRouteResolver::workflowRequirementRoute(std::string_view role,
                                                                      std::string_view workflowID) const {
    // The load sits inside the try so that its failure yields no route and the search goes on to
    // the step's own default.
    try {
        const WorkflowDocument document = loader_.loadAvailableWorkflow(workflowID, bundle_);
        const auto& requirements = document.flow.llmRequirements;
        if (!requirements) return std::nullopt;
        auto found = requirements->find(std::string(role));
        if (found == requirements->end()) return std::nullopt;
        return found->second.defaultProvider;
    } catch (const std::exception&) {
        // A workflow that is missing or does not load has no routes of its own to offer.
        return std::nullopt;
    }
}

std::optional<std::string> LLMRouteResolver::ollamaModel(std::string_view route, const AppSettings& settings) {
    route = Text::trim(route);
    // A bare "ollama:" gives no model and does not fall back to the configured one; "ollama:abc"
    // gives "abc".
    if (route.starts_with(kOllamaPrefix)) return nonBlank(route.substr(kOllamaPrefix.size()));
    if (route == "ollama" || route == "local" || route == "local-llm") return nonBlank(std::string_view(settings.localLLMModel));
    return std::nullopt;
}

std::optional<std::string> LLMRouteResolver::anthropicModel(std::string_view route) {
    route = Text::trim(route);
    // The alias must be tested before the "claude-" prefix, which it also matches; otherwise
    // "claude-sonnet" would be returned as it stands instead of as "claude-3-7-sonnet-20250219".
    if (route == kSonnetAlias) return std::string(kSonnetModel);
    if (route.starts_with(kAnthropicPrefix)) return nonBlank(route.substr(kAnthropicPrefix.size()));
    if (route.starts_with(kClaudePrefix)) return std::string(route);
    return std::nullopt;
}

}  // namespace vantrel
