#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/workflow/WorkflowDocument.h"
#include "dashboard/presentation/PresentationContext.h"

namespace vantrel {

// One role of a workflow in the LLM routing card: the picker's default, choices and hint.
struct FlowLLMRequirementPresentation {
    std::string id;  // the role
    std::string label;
    std::string defaultProvider;  // "claude-sonnet" or "ollama:<model>"
    std::vector<std::string> allowedProviders;
    std::string qualityHint;

    friend bool operator==(const FlowLLMRequirementPresentation&, const FlowLLMRequirementPresentation&) = default;
};

// One LLM step of a workflow in the same card.
struct FlowLLMStepPresentation {
    std::string id;  // "<workflow id>.<step id>", the key of the profile's step routes
    std::string workflowID;
    std::string stepID;
    std::string title;
    std::string role;  // trimmed
    std::string defaultProvider;
    std::vector<std::string> allowedProviders;
    std::string qualityHint;

    friend bool operator==(const FlowLLMStepPresentation&, const FlowLLMStepPresentation&) = default;
};

// "claude-sonnet", then "ollama:" with each local model the settings offer, in their order.
std::vector<std::string> defaultLLMProviderOptions();

// "naming_proposal" -> "Naming Proposal": the pieces between underscores, each with its first
// character upper-cased, joined by single spaces.
std::string humanizedLLMRole(std::string_view role);

// One entry per role, in code-point order: the fallback roles, the roles the workflow declares and
// every step's "llm_role" text as written (blank ones included). `flow` may be null.
std::vector<FlowLLMRequirementPresentation> llmRequirements(const FlowDefinition* flow,
                                                            const std::vector<std::string>& fallbackRoles,
                                                            const PresentationContext& context);

// One entry per step whose "llm_role" is a non-blank text, in step order.
std::vector<FlowLLMStepPresentation> llmSteps(const FlowDefinition& flow, const PresentationContext& context);

}  // namespace vantrel
