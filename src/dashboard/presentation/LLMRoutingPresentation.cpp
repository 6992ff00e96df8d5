/*
 * Works out which model roles a workflow has and which providers each role may use.
 * llmRequirements merges the caller's fallback roles, the flow's declared roles and the steps'
 * "llm_role" values into one sorted set, then fills each gap in a declaration from defaults.
 * llmSteps calls it and copies the matching result into an entry for each step that names a role,
 * so a step and its role show the same choices. Role lookups go through Text's canonical
 * comparison rather than plain byte equality.
 */
#include "dashboard/presentation/LLMRoutingPresentation.h"

#include <algorithm>
#include <set>

#include "core/base/Text.h"
#include "environment/LocalLLMInstaller.h"

namespace vantrel {

namespace {

constexpr std::string_view kHostedProvider = "claude-sonnet";
constexpr std::string_view kOllamaPrefix = "ollama:";
constexpr std::string_view kNamingProposalRole = "naming_proposal";
constexpr std::string_view kNamingProposalDefault = "ollama:qwen2.5:7b";
constexpr std::string_view kRoleHint =
    "Switch the model behind this workflow role based on speed, quality, and privacy needs.";
constexpr std::string_view kStepHint = "Falls back to the workflow default model when not overridden.";

// Decides which roles the set in llmRequirements treats as one: two texts share an entry when
// neither is less than the other.
struct CanonicalLess {
    bool operator()(const std::string& lhs, const std::string& rhs) const { return Text::less(lhs, rhs); }
};

// Role texts compare under canonical equivalence, like every other text of a workflow.
const WorkflowLLMRequirement* requirementFor(const FlowDefinition* flow, const std::string& role) {
    if (flow == nullptr || !flow->llmRequirements) return nullptr;
    const auto& requirements = *flow->llmRequirements;
    // The direct lookup settles the usual case. The scan after it finds a key that is the same
    // text in other code points, such as "é" written as one code point or as "e" with a combining
    // accent.
    if (const auto exact = requirements.find(role); exact != requirements.end()) return &exact->second;
    for (const auto& [key, requirement] : requirements)
        if (Text::canonicallyEqual(key, role)) return &requirement;
    return nullptr;
}

// Null stands for a step without config, without the key or with a value that is not a string. The
// text is returned as written, and the pointer is valid only as long as the step's config.
const std::string* llmRoleText(const FlowStep& step) {
    if (!step.config) return nullptr;
    const auto found = step.config->find("llm_role");
    if (found == step.config->end() || found->second.kind() != WorkflowValue::Kind::String) return nullptr;
    return &found->second.asString();
}

std::string localModelProvider(const PresentationContext& context) {
    return std::string(kOllamaPrefix) + context.appSettings.localLLMModel;
}

}  // namespace

// The hosted provider is put in first, so the list has at least one entry even if the installer
// offers no models.
std::vector<std::string> defaultLLMProviderOptions() {
    std::vector<std::string> providers{std::string(kHostedProvider)};
    for (const LocalLLMModelOption& option : LocalLLMInstaller::modelOptions())
        providers.push_back(std::string(kOllamaPrefix) + option.id);
    return providers;
}

std::string humanizedLLMRole(std::string_view role) {
    std::string out;
    std::size_t start = 0;
    // min() turns "not found" into the end of the text, and start then passes the size and ends
    // the loop. For "naming_proposal" the pieces are 0 to 6 and 7 to 15, start becomes 16, and the
    // result is "Naming Proposal". Empty pieces are skipped, so "_a__b" gives "A B".
    while (start <= role.size()) {
        const std::size_t end = std::min(role.find('_', start), role.size());
        const std::string_view piece = role.substr(start, end - start);
        if (!piece.empty()) {
            // Takes the whole first grapheme cluster, not the first byte, so that a multi-byte
            // letter or one with a combining accent is not cut apart. The piece is not empty here,
            // so there is a first cluster.
            const std::string_view first = Text::graphemeClusters(piece).front();
            if (!out.empty()) out += ' ';
            out += Text::uppercased(first);
            out += piece.substr(first.size());
        }
        start = end + 1;
    }
    return out;
}

std::vector<FlowLLMRequirementPresentation> llmRequirements(const FlowDefinition* flow,
                                                            const std::vector<std::string>& fallbackRoles,
                                                            const PresentationContext& context) {
    // The set removes duplicates and fixes the order of the result. Inserting keeps an entry
    // already there, so among equal roles the spelling that came first stays: fallback roles, then
    // declared ones, then those of the steps.
    std::set<std::string, CanonicalLess> roles(fallbackRoles.begin(), fallbackRoles.end());
    if (flow != nullptr) {
        if (flow->llmRequirements)
            for (const auto& [role, requirement] : *flow->llmRequirements) roles.insert(role);
        for (const FlowStep& step : flow->steps)
            if (const std::string* role = llmRoleText(step)) roles.insert(*role);
    }

    std::vector<FlowLLMRequirementPresentation> presentations;
    presentations.reserve(roles.size());
    for (const std::string& role : roles) {
        const WorkflowLLMRequirement* requirement = requirementFor(flow, role);
        std::string defaultProvider;
        // Three sources in order: the provider the flow declares, the fixed default of the naming
        // role, then the local model from the settings. With "m1" as the local model, an
        // undeclared role "summary" gets "ollama:m1".
        if (requirement && requirement->defaultProvider)
            defaultProvider = *requirement->defaultProvider;
        else if (role == kNamingProposalRole)
            defaultProvider = kNamingProposalDefault;
        else
            defaultProvider = localModelProvider(context);
        // Each field falls back by itself, so a declaration may give just a label and take the
        // rest from defaults. An allowed list that is present but empty counts as not given, which
        // keeps the choice of providers from being empty.
        presentations.push_back(FlowLLMRequirementPresentation{
            .id = role,
            .label = requirement && requirement->label ? *requirement->label : humanizedLLMRole(role),
            .defaultProvider = std::move(defaultProvider),
            .allowedProviders = requirement && requirement->allowed && !requirement->allowed->empty()
                                    ? *requirement->allowed
                                    : defaultLLMProviderOptions(),
            .qualityHint = requirement && requirement->qualityHint ? *requirement->qualityHint : std::string(kRoleHint),
        });
    }
    return presentations;
}

std::vector<FlowLLMStepPresentation> llmSteps(const FlowDefinition& flow, const PresentationContext& context) {
    // Built once for all steps. The lambda below returns pointers into this vector, which stay
    // valid because it is const and lives until the function returns.
    const auto requirements = llmRequirements(&flow, {}, context);
    const auto presentationFor = [&requirements](const std::string& role) -> const FlowLLMRequirementPresentation* {
        for (const auto& requirement : requirements)
            if (Text::canonicallyEqual(requirement.id, role)) return &requirement;
        return nullptr;
    };

    std::vector<FlowLLMStepPresentation> steps;
    for (const FlowStep& step : flow.steps) {
        const std::string* written = llmRoleText(step);
        if (written == nullptr) continue;
        // The trimmed text is what gets looked up and stored as the step's role. A role of nothing
        // but blanks gives no entry, just like a step that names none.
        const std::string role(Text::trim(*written));
        if (role.empty()) continue;

        FlowLLMStepPresentation presentation;
        presentation.id = LLMRouting::stepKey(flow.id, step.id);
        presentation.workflowID = flow.id;
        presentation.stepID = step.id;
        presentation.title = step.name;
        if (const auto* requirement = presentationFor(role)) {
            presentation.defaultProvider = requirement->defaultProvider;
            presentation.allowedProviders = requirement->allowedProviders;
            presentation.qualityHint = requirement->qualityHint;
        } else {
            // Only reached when trimming changed the role, so no declared role matches it as written.
            const WorkflowLLMRequirement* declared = requirementFor(&flow, role);
            presentation.defaultProvider = declared && declared->defaultProvider ? *declared->defaultProvider
                                                                                 : localModelProvider(context);
            presentation.allowedProviders = defaultLLMProviderOptions();
            presentation.qualityHint = kStepHint;
        }
        presentation.role = role;
        steps.push_back(std::move(presentation));
    }
    return steps;
}

}  // namespace vantrel
