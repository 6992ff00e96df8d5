#pragma once

#include "core/base/AppSupportPaths.h"
#include "core/profile/ClientProfile.h"
#include "core/workflow/WorkflowDocument.h"
#include "core/workflow/WorkflowLoader.h"
#include "environment/AppSettings.h"

#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// Which language model serves a step. A route is one line of text: a local model ("ollama:<name>",
// or "ollama", "local", "local-llm" for the configured local model) or a hosted one
// ("claude-sonnet", "anthropic:<name>", or a full "claude-…" model name). Routes are compared with
// case: "Local" is neither kind.
//
// Stateless and thread-safe. The workflow document is read afresh on every resolution that gets
// that far, so an edit or a reinstall takes effect on the next step.
class LLMRouteResolver {
public:
    LLMRouteResolver(WorkflowLoader loader, ResourceBundle bundle);

    // The first non-blank of: the profile's route for this step, the profile's default for the
    // workflow, the profile's route for the role, the workflow's own default for the role, the
    // step's "default_llm_provider", and the profile's provider for the role. Trimmed; may be empty.
    // A workflow that does not load only loses its own default.
    std::string resolvedLLMRoute(std::string_view role, std::string_view workflowID, const FlowStep& step,
                                 const ClientProfileDocument& profile) const;

    // The local model a route names; none when it is not a local route or names no model.
    static std::optional<std::string> ollamaModel(std::string_view route, const AppSettings& settings);
    // The hosted model a route names; none when it is not a hosted route or names no model.
    static std::optional<std::string> anthropicModel(std::string_view route);

private:
    std::optional<std::string> workflowRequirementRoute(std::string_view role, std::string_view workflowID) const;

    WorkflowLoader loader_;
    ResourceBundle bundle_;
};

}  // namespace vantrel
