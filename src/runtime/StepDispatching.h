#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <stop_token>
#include <string>

#include "core/base/AppSupportPaths.h"
#include "core/profile/ClientProfile.h"
#include "core/workflow/BlockRegistry.h"
#include "core/workflow/StepHandler.h"
#include "core/workflow/WorkflowBundleReference.h"
#include "core/workflow/WorkflowDocument.h"
#include "environment/AppSettings.h"
#include "runtime/EngineResults.h"

namespace vantrel {

class AnthropicClient;
class DriveClient;
class GmailClient;
class GoogleOAuthClient;
class LLMRouteResolver;
class OllamaClient;
class RuntimeClock;
class ScriptDependencyInstaller;
class ScriptRunner;
class WorkflowLoader;

// The block chosen for each step that names one, by step id.
using BlockResolutionsByStep = std::map<std::string, WorkflowBlockResolution>;
// The text each earlier step handed on to later script steps, by step id.
using PreviousOutputsByStep = std::map<std::string, SharedText>;
// Extra environment variables of a run (the folder and file keys), by name.
using EnvironmentOverrides = std::map<std::string, std::string>;

// The fixed services of the engine, shared by every run and every step. Each is thread-safe (or
// immutable) and blocking; none changes after the engine is built.
struct EngineServices {
    std::shared_ptr<const WorkflowLoader> loader;
    std::shared_ptr<const ScriptRunner> runner;
    std::shared_ptr<ScriptDependencyInstaller> dependencyInstaller;
    ResourceBundle bundle;  // where built-in workflows are looked up
    std::shared_ptr<GmailClient> gmailClient;
    std::shared_ptr<DriveClient> driveClient;
    std::shared_ptr<GoogleOAuthClient> googleOAuthClient;
    std::shared_ptr<AnthropicClient> anthropicClient;
    std::shared_ptr<OllamaClient> ollamaClient;
    std::shared_ptr<const LLMRouteResolver> routeResolver;
    std::shared_ptr<const RuntimeClock> clock;
};

// Everything one step is run with. The references point into the engine's run, which outlives
// the call; a handler that keeps something copies it.
struct WorkflowStepRequest {
    const FlowDefinition& workflow;
    const WorkflowBundleReference& reference;
    const BlockResolutionsByStep& blockResolutions;
    const FlowStep& step;
    const PreviousOutputsByStep& previousOutputs;  // of the steps before this one
    const StepOutputsByStep& stepOutputs;          // of the steps before this one
    const AppSettings& settings;
    const ClientProfileDocument& clientProfile;
    const EnvironmentOverrides& environmentOverrides;
    const std::filesystem::path& stagingDirectory;
    const EngineServices& services;
};

// Runs one step of a run: a script block, a legacy script step or a built-in handler, chosen from
// the step. Called on the run thread, blocking; it passes `stop` on to every wait. Returns the
// step's result or throws the step's error unchanged.
class StepDispatching {
public:
    virtual ~StepDispatching() = default;
    virtual GenericScriptStepRunResult runWorkflowStep(const WorkflowStepRequest& request,
                                                       std::stop_token stop) const = 0;
};

}  // namespace vantrel
