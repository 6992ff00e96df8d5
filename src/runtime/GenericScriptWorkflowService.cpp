/*
 * Runs a workflow's steps in order and gathers what they return into a result, a failure or a
 * checkpoint paused at the approval gate. Ordinary steps pass checkBeforeStep, then runStep, which
 * calls the dispatch and lets join add the result to the run's RunState; finish turns that state
 * into the result, fail into an exception. resumeFromApproval rebuilds the state from a
 * checkpoint, joins the approved items as the gate's result and continues behind it. Printed
 * texts, error messages and audit records are redacted before they are kept, while the outputs
 * meant for later steps stay as they were.
 */
#include "runtime/GenericScriptWorkflowService.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/FileSystem.h"
#include "core/base/Text.h"
#include "core/scripts/DefaultScriptRunner.h"
#include "core/workflow/WorkflowLoader.h"
#include "environment/ScriptDependencyInstaller.h"
#include "runtime/ApprovalProposals.h"
#include "runtime/AuditPayloadEncoder.h"
#include "runtime/ErrorTypeName.h"
#include "runtime/GenericScriptOutputSummarizer.h"
#include "runtime/GenericWorkflowErrors.h"
#include "runtime/LLMRouteResolver.h"
#include "runtime/RunSupport.h"
#include "runtime/RuntimeClock.h"
#include "runtime/StepDispatch.h"
#include "runtime/StepInputs.h"
#include "runtime/steps/FileWriteStep.h"
#include "services/AnthropicClient.h"
#include "services/DriveClient.h"
#include "services/GmailClient.h"
#include "services/GoogleOAuthClient.h"
#include "services/HttpClient.h"
#include "services/KeychainStore.h"
#include "services/OllamaClient.h"

namespace fs = std::filesystem;

namespace vantrel {
namespace {

constexpr std::string_view kApprovalStepType = "batch-approval";
constexpr std::uint16_t kGoogleRedirectPort = 8765;
constexpr std::chrono::seconds kGoogleSignInTimeout{600};

// What a run that ran out of memory says instead of the library's bare "std::bad_alloc".
constexpr const char* outOfMemoryMessage =
    "Ran out of memory: the data this step received is too large to work with.";

// bad_alloc derives from std::exception, so its handler has to come first for the clearer message
// to be used.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return outOfMemoryMessage;
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return "Unknown error";
    }
}

// The two overloads let joinedLines work on plain and shared texts alike. The shared one
// dereferences its argument, so it must hold a text; join adds only non-blank ones.
std::string_view textOf(const std::string& text) { return text; }
std::string_view textOf(const SharedText& text) { return *text; }

template <typename Part>
std::string joinedLines(const std::vector<Part>& parts) {
    // Reserves one byte per part for a separator, one more than needed: "ab" and "cd" reserve 6
    // bytes and the joined text takes 5. Large outputs are thus copied once, without regrowth.
    std::size_t size = 0;
    for (const Part& part : parts) size += textOf(part).size() + 1;
    std::string joined;
    joined.reserve(size);
    for (const Part& part : parts) {
        if (!joined.empty()) joined += '\n';
        joined += textOf(part);
    }
    return joined;
}

std::vector<std::string> sortedKeys(const auto& map) {
    std::vector<std::string> keys;
    keys.reserve(map.size());
    for (const auto& entry : map) keys.push_back(entry.first);
    return keys;  // std::map keeps byte order, which is code-point order
}

// A run's staging folder goes when the run ends, unless the run's results are in it (downloaded
// attachments, say). Failing to remove it changes nothing about the run.
void removeStagingUnlessItHolds(const fs::path& stagingDirectory, const std::optional<std::string>& outputFolder) {
    // A kept folder is left to whoever uses the results. Without an output folder there is nothing
    // to protect, so the staging folder goes.
    if (outputFolder && FileSystem::isLexicallyUnder(stagingDirectory, fs::path(*outputFolder))) return;
    // The error_code overload reports file system errors without throwing, so the callers' catch
    // blocks can go on to rethrow the run's own error.
    std::error_code ignored;
    fs::remove_all(stagingDirectory, ignored);
}

}  // namespace

// What load() found for one run. The runs hold it as a local for their whole length, and the step
// loop reads its steps by reference.
struct GenericScriptWorkflowService::LoadedWorkflow {
    WorkflowBundleReference reference;
    FlowDefinition workflow;
    BlockResolutionsByStep blockResolutions;
};

// Bundles a run's unchanging inputs so that runStep needs one parameter for them. It holds
// references only and must not outlive the call whose parameters it names.
struct GenericScriptWorkflowService::RunArguments {
    const AppSettings& settings;
    const ClientProfileDocument& clientProfile;
    const EnvironmentOverrides& environmentOverrides;
    const WorkflowProgressHandler& progress;
    const std::stop_token& stop;
};

// The bookkeeping of one run, kept on the run's own stack.
struct GenericScriptWorkflowService::RunState {
    RuntimeClock::WallTime startedAt;
    fs::path stagingDirectory;
    // Assigned from the settings before the first step, since join and fail pass texts through it.
    AuditSecretRedactor redactor;
    // Both maps are keyed by step ID and hold unredacted values, because later steps have to work
    // with the real data.
    PreviousOutputsByStep previousOutputs;
    StepOutputsByStep stepOutputs;
    // Only non-blank outputs are added, so this can be shorter than stepTimings and its positions
    // are not step indexes.
    std::vector<SharedText> stdoutParts;
    std::vector<std::string> stderrParts;
    std::vector<AuditStepTiming> stepTimings;
    std::vector<AuditStepRecord> stepRecords;  // the last of stdoutParts is the last step's output
};

GenericScriptWorkflowService::GenericScriptWorkflowService(EngineServices services,
                                                           std::shared_ptr<const StepDispatching> dispatch)
    : services_(std::move(services)), dispatch_(std::move(dispatch)) {
    // The checks read the members because the parameters have been moved from by now. Only these
    // three are required at construction; other services may be null here.
    if (!services_.loader) throw std::invalid_argument("The run engine needs a workflow loader");
    if (!services_.clock) throw std::invalid_argument("The run engine needs a clock");
    if (!dispatch_) throw std::invalid_argument("The run engine needs a step dispatch");
}

// Wires the engine with the real services. The HTTP clients share one HttpClient, and the route
// resolver is built from the same loader and resource bundle that the engine itself uses.
std::shared_ptr<const GenericScriptWorkflowService> GenericScriptWorkflowService::makeDefault(
    std::shared_ptr<const StepDispatching> dispatch) {
    auto http = std::make_shared<HttpClient>();
    const ResourceBundle bundle = VantrelResources::bundle();
    auto loader = std::make_shared<const WorkflowLoader>(BlockRegistry::builtIn());

    EngineServices services;
    services.loader = loader;
    services.runner = std::make_shared<const DefaultScriptRunner>(bundle);
    services.dependencyInstaller = std::make_shared<ScriptDependencyInstaller>();
    services.bundle = bundle;
    services.gmailClient = std::make_shared<GmailClient>(http);
    services.driveClient = std::make_shared<DriveClient>(http);
    services.googleOAuthClient = std::make_shared<GoogleOAuthClient>(
        http, std::make_shared<KeychainStore>(std::string(kKeychainService)), kGoogleRedirectPort, kGoogleSignInTimeout);
    services.anthropicClient = std::make_shared<AnthropicClient>(http);
    services.ollamaClient = std::make_shared<OllamaClient>(http);
    services.routeResolver = std::make_shared<const LLMRouteResolver>(*loader, bundle);
    // The system clock lives as long as the process.
    services.clock = std::shared_ptr<const RuntimeClock>(&RuntimeClock::system(), [](const RuntimeClock*) {});

    // A null dispatch asks for the standard one; this has to happen before the constructor, which
    // rejects null.
    if (!dispatch) dispatch = std::make_shared<const StepDispatch>();
    return std::make_shared<const GenericScriptWorkflowService>(std::move(services), std::move(dispatch));
}

// The closed list of step types that a run accepts; checkBeforeStep refuses others before they
// reach the dispatch. The transparent comparator lets a string_view be looked up without building
// a string.
const std::set<std::string, std::less<>>& GenericScriptWorkflowService::supportedStepTypes() {
    static const std::set<std::string, std::less<>> types = {
        "runtime-check",       "dependency-check",        "script-run",
        "llm-generate-structured", "settings-gate",       "native-google-read",
        "filesystem-input-file", "filesystem-input-folder", "filesystem-output-folder",
        "context-prepare",     "context-load",            "gmail-search",
        "gmail-list-attachments", "batch-approval",       "gmail-download-attachments",
        "native-file-write",
    };
    return types;
}

bool GenericScriptWorkflowService::isSupportedStepType(std::string_view type) {
    return supportedStepTypes().contains(type);
}

GenericScriptWorkflowRunResult GenericScriptWorkflowService::run(const std::string& flowID, const AppSettings& settings,
                                                                 const ClientProfileDocument& clientProfile,
                                                                 const EnvironmentOverrides& environmentOverrides,
                                                                 const WorkflowProgressHandler& progress,
                                                                 std::stop_token stop) const {
    // Loading comes before the staging folder is made, so an unknown or invalid workflow fails
    // without leaving a folder behind.
    const LoadedWorkflow loaded = load(flowID);
    RunState state;
    state.redactor = AuditSecretRedactor(settings);
    state.startedAt = services_.clock->wallNow();
    state.stagingDirectory = makeGenericStagingDirectory(loaded.workflow.id);
    const RunArguments arguments{settings, clientProfile, environmentOverrides, progress, stop};

    try {
        for (std::size_t index = 0; index < loaded.workflow.steps.size(); ++index) {
            // Called outside runStep so that a stop or an unsupported type leaves the run as its
            // own error, not wrapped in a workflow failure and without a record for the step.
            checkBeforeStep(loaded.workflow.steps[index], stop);
            runStep(loaded, index, state, arguments);
        }
        // The staging folder can be dealt with only after finish, which determines whether the
        // results are inside it.
        GenericScriptWorkflowRunResult result = finish(loaded, state);
        removeStagingUnlessItHolds(state.stagingDirectory, result.outputFolder);
        return result;
    } catch (const GenericScriptWorkflowFailure& failure) {
        // A failed step may follow others that already wrote results, so the folder named in the
        // failure is considered too. Other errors carry no folder, and the staging folder is
        // removed for them.
        removeStagingUnlessItHolds(state.stagingDirectory, failure.outputFolder());
        throw;
    } catch (...) {
        removeStagingUnlessItHolds(state.stagingDirectory, std::nullopt);
        throw;
    }
}

// Runs the steps before the first approval gate and hands the run's state over in a checkpoint. On
// success the staging folder stays, as the resumed run goes on using it; on an error it is treated
// as in run().
GenericWorkflowApprovalCheckpoint GenericScriptWorkflowService::runUntilApproval(
    const std::string& flowID, const AppSettings& settings, const ClientProfileDocument& clientProfile,
    const EnvironmentOverrides& environmentOverrides, const WorkflowProgressHandler& progress,
    std::stop_token stop) const {
    const LoadedWorkflow loaded = load(flowID);
    // A workflow without a gate would run every step only to fail at the end.
    const auto& steps = loaded.workflow.steps;
    if (std::none_of(steps.begin(), steps.end(), [](const FlowStep& step) { return step.type == kApprovalStepType; })) {
        throw GenericWorkflowStepError::approvalRequired(std::string(kApprovalStepType));
    }

    RunState state;
    state.redactor = AuditSecretRedactor(settings);
    state.startedAt = services_.clock->wallNow();
    state.stagingDirectory = makeGenericStagingDirectory(loaded.workflow.id);
    const RunArguments arguments{settings, clientProfile, environmentOverrides, progress, stop};

    try {
        for (std::size_t index = 0; index < steps.size(); ++index) {
            const FlowStep& step = steps[index];
            // The gate is checked like other steps, so a stop requested during the step before it
            // still cancels the run instead of producing a checkpoint.
            checkBeforeStep(step, stop);
            if (step.type != kApprovalStepType) {
                runStep(loaded, index, state, arguments);
                continue;
            }
            GenericWorkflowApprovalCheckpoint checkpoint;
            // Must come before the moves below: the gate's inputs are resolved from the step
            // outputs, which are then moved into the checkpoint. A gate without inputs resolves an
            // empty object.
            checkpoint.approvalInputs = resolvedInputs(step.inputs.value_or(WorkflowValueObject{}), state.stepOutputs);
            checkpoint.workflow = loaded.workflow;
            checkpoint.flowID = loaded.workflow.id;
            checkpoint.flowName = loaded.workflow.name;
            checkpoint.approvalStepID = step.id;
            checkpoint.startedAt = state.startedAt;
            checkpoint.stagingDirectory = state.stagingDirectory;
            // The run ends here, so its collected data is moved, not copied; the state must not be
            // read after this.
            checkpoint.previousOutputs = std::move(state.previousOutputs);
            checkpoint.stepOutputs = std::move(state.stepOutputs);
            checkpoint.stepTimings = std::move(state.stepTimings);
            checkpoint.stepRecords = std::move(state.stepRecords);
            checkpoint.stdoutParts = std::move(state.stdoutParts);
            checkpoint.stderrParts = std::move(state.stderrParts);
            return checkpoint;
        }
        throw GenericWorkflowStepError::approvalRequired(std::string(kApprovalStepType));
    } catch (const GenericScriptWorkflowFailure& failure) {
        removeStagingUnlessItHolds(state.stagingDirectory, failure.outputFolder());
        throw;
    } catch (...) {
        removeStagingUnlessItHolds(state.stagingDirectory, std::nullopt);
        throw;
    }
}

// Continues a paused run behind its gate. The staging folder belongs to the checkpoint and is not
// removed here, whether the run finishes or throws.
GenericScriptWorkflowRunResult GenericScriptWorkflowService::resumeFromApproval(
    const GenericWorkflowApprovalCheckpoint& checkpoint, const std::vector<ApprovalProposal>& approvedItems,
    const AppSettings& settings, const ClientProfileDocument& clientProfile,
    const EnvironmentOverrides& environmentOverrides, const WorkflowProgressHandler& progress,
    std::stop_token stop) const {
    // The definition of the paused run is not used: the steps are those found now.
    const LoadedWorkflow loaded = load(checkpoint.flowID);
    // The gate is located by its step ID in the freshly loaded workflow, because its position may
    // differ from that in the paused run.
    const std::size_t gateIndex = approvalStepIndex(loaded.workflow, checkpoint.approvalStepID);

    // The checkpoint is const, so its data is copied; it stays complete whatever happens to this
    // run. The redactor is made anew from the settings passed now.
    RunState state;
    state.redactor = AuditSecretRedactor(settings);
    state.startedAt = checkpoint.startedAt;
    state.stagingDirectory = checkpoint.stagingDirectory;
    state.previousOutputs = checkpoint.previousOutputs;
    state.stepOutputs = checkpoint.stepOutputs;
    state.stdoutParts = checkpoint.stdoutParts;
    state.stderrParts = checkpoint.stderrParts;
    state.stepTimings = checkpoint.stepTimings;
    state.stepRecords = checkpoint.stepRecords;

    // The gate's result joins without progress reports: the user saw the table instead.
    join(loaded.workflow.steps[gateIndex], approvalStepResult(approvedItems, *services_.clock), state);

    const RunArguments arguments{settings, clientProfile, environmentOverrides, progress, stop};
    // With the gate at index 2 of 5 steps, steps 3 and 4 run. Progress reports keep these indexes
    // and the total of 5, so the count goes on from the first part.
    for (std::size_t index = gateIndex + 1; index < loaded.workflow.steps.size(); ++index) {
        checkBeforeStep(loaded.workflow.steps[index], stop);
        runStep(loaded, index, state, arguments);
    }
    return finish(loaded, state);
}

PreparedApprovalWorkflowRun GenericScriptWorkflowService::prepareApprovalRun(
    const std::string& flowID, const AppSettings& settings, const ClientProfileDocument& clientProfile,
    const std::string& trigger, const EnvironmentOverrides& environmentOverrides, const WorkflowProgressHandler& progress,
    std::stop_token stop) const {
    GenericWorkflowApprovalCheckpoint checkpoint =
        runUntilApproval(flowID, settings, clientProfile, environmentOverrides, progress, std::move(stop));
    // Past this point nobody else knows the staging folder: a paused run that cannot be made
    // takes it along.
    try {
        // The table and the folder are both derived from the checkpoint, so they are computed
        // before it is moved into the prepared run.
        std::vector<ApprovalProposal> items = approvalTable(checkpoint);
        std::optional<fs::path> outputFolder = pausedRunOutputFolder(checkpoint);
        return makePreparedApprovalRun(std::move(checkpoint), trigger, std::move(items), std::move(outputFolder),
                                       clientProfile);
    } catch (...) {
        removeStagingUnlessItHolds(checkpoint.stagingDirectory, std::nullopt);
        throw;
    }
}

FinalizedWorkflowRun GenericScriptWorkflowService::finalizeApprovalRun(
    const PreparedApprovalWorkflowRun& prepared, const std::vector<ApprovalProposal>& approvedItems,
    const AppSettings& settings, const EnvironmentOverrides& environmentOverrides,
    const WorkflowProgressHandler& progress, std::stop_token stop) const {
    // The client profile is the one stored with the prepared run, so both halves work for the same
    // client; the settings and overrides are the ones given now.
    const GenericScriptWorkflowRunResult result =
        resumeFromApproval(prepared.checkpoint, approvedItems, settings, prepared.clientProfile, environmentOverrides,
                           progress, std::move(stop));
    return makeFinalizedWorkflowRun(prepared, result);
}

std::string GenericScriptWorkflowService::liveGoogleAccessToken(const AppSettings& settings,
                                                                std::stop_token stop) const {
    // The constructor does not insist on this client, so its absence shows only when a token is
    // asked for.
    if (!services_.googleOAuthClient) throw std::logic_error("The run engine has no Google sign-in client");
    return vantrel::liveGoogleAccessToken(settings, *services_.googleOAuthClient, std::move(stop));
}

// Finds the bundle, reads its document and checks its blocks, in that order, since each stage
// needs the one before. An exception from the loader passes through unchanged, before a run has
// begun.
GenericScriptWorkflowService::LoadedWorkflow GenericScriptWorkflowService::load(const std::string& flowID) const {
    const WorkflowLoader& loader = *services_.loader;
    WorkflowBundleReference reference = loader.availableWorkflowReference(flowID, services_.bundle);
    WorkflowDocument document = loader.loadWorkflow(loader.workflowURL(reference));
    BlockResolutionsByStep blockResolutions;
    for (WorkflowBlockResolution& resolution : loader.validateWorkflowBlocks(document, reference.directoryURL)) {
        // The key is copied out first, as moving the resolution would take its stepID along. If a
        // step has several resolutions, the last one stays.
        std::string stepID = resolution.stepID;
        blockResolutions.insert_or_assign(std::move(stepID), std::move(resolution));
    }
    return LoadedWorkflow{std::move(reference), std::move(document.flow), std::move(blockResolutions)};
}

void GenericScriptWorkflowService::checkBeforeStep(const FlowStep& step, const std::stop_token& stop) const {
    // The stop is tested first, so a cancelled run ends as cancelled even when the next step's
    // type is unsupported.
    if (stop.stop_requested()) throw RunCancelled();
    if (!isSupportedStepType(step.type)) throw ExecutionEngineError::missingHandler(step.type);
}

// Runs one step: report, dispatch, join, report. It either adds the step fully to the state or
// leaves by an exception.
void GenericScriptWorkflowService::runStep(const LoadedWorkflow& loaded, std::size_t index, RunState& state,
                                           const RunArguments& arguments) const {
    const FlowStep& step = loaded.workflow.steps[index];
    const std::size_t totalSteps = loaded.workflow.steps.size();
    if (arguments.progress) {
        arguments.progress({step.id, GenericScriptWorkflowProgressState::running, index, totalSteps, std::nullopt});
    }

    // A steady clock is not affected by changes to the system time. This start is used only if the
    // step fails; a successful step brings its own duration.
    const RuntimeClock::SteadyTime stepStart = services_.clock->steadyNow();
    GenericScriptStepRunResult result;
    // Only the request and the dispatch are covered, so what a progress handler or join throws is
    // not recorded as a failure of the step.
    try {
        const WorkflowStepRequest request{loaded.workflow,   loaded.reference,       loaded.blockResolutions,
                                          step,              state.previousOutputs,  state.stepOutputs,
                                          arguments.settings, arguments.clientProfile, arguments.environmentOverrides,
                                          state.stagingDirectory, services_};
        result = dispatch_->runWorkflowStep(request, arguments.stop);
    } catch (...) {
        // fail() ends by throwing, so the code below is reached only with a result from the
        // dispatch.
        fail(loaded, step, stepStart, std::current_exception(), state);
    }

    // Read before the result is moved into join, because the finished report still needs it.
    const double duration = result.duration;
    join(step, std::move(result), state);
    if (arguments.progress) {
        arguments.progress({step.id, GenericScriptWorkflowProgressState::finished, index, totalSteps, duration});
    }
}

// Adds a successful step to the run's state. Blank output leaves no text part, but the step still
// gets its outputs, one timing and one record, which keeps the timings usable as the order of the
// steps.
void GenericScriptWorkflowService::join(const FlowStep& step, GenericScriptStepRunResult result, RunState& state) const {
    if (const std::string_view out = Text::trim(result.stdout); !out.empty()) {
        // Most steps print their output text as it is, trimmed already: then the run keeps one
        // buffer of it for the output, the later steps and the records.
        const bool sameAsOutput = result.outputJSON && out.size() == result.stdout.size() && out == *result.outputJSON;
        // Three cases: text equal to the audit output shares that buffer; "ok", with nothing to
        // trim, is moved; " ok\n" shrinks from 4 to 2 characters and is copied. After the move,
        // the view `out` must not be used again.
        SharedText trimmed = sameAsOutput ? result.outputJSON
                             : out.size() == result.stdout.size() ? SharedText(std::move(result.stdout))
                                                                  : SharedText(std::string(out));
        state.stdoutParts.push_back(state.redactor.applyToShared(trimmed));
    }
    if (const std::string_view err = Text::trim(result.stderr); !err.empty()) {
        state.stderrParts.push_back(state.redactor.apply(std::string(err)));
    }
    // Insert-or-assign makes the newest output count if an ID is already present, as for a gate
    // that is joined to restored outputs.
    state.previousOutputs.insert_or_assign(step.id, std::move(result.previousOutput));
    state.stepOutputs.insert_or_assign(step.id, std::move(result.outputs));
    state.stepTimings.push_back(AuditStepTiming{step.id, step.name, result.duration});
    // The audit payloads are moved only here, since the output comparison above still needed
    // outputJSON. The whole record is redacted before it is stored.
    state.stepRecords.push_back(state.redactor.apply(
        AuditStepRecord{step.id, step.name, std::move(result.inputJSON), std::move(result.outputJSON), std::nullopt}));
}

// Turns a step's exception into the run's failure, adding a timing and a record for the failing
// step first. The later steps do not run.
void GenericScriptWorkflowService::fail(const LoadedWorkflow& loaded, const FlowStep& step,
                                        RuntimeClock::SteadyTime stepStart, std::exception_ptr error,
                                        RunState& state) const {
    // Redacted once, up front, because the same text goes into both the audit record and the
    // exception.
    const std::string message = state.redactor.apply(describe(error));
    // A failed step returned no result, so its duration is measured from the start time that
    // runStep took.
    state.stepTimings.push_back(
        AuditStepTiming{step.id, step.name, secondsBetween(stepStart, services_.clock->steadyNow())});

    std::optional<std::string> inputJSON;
    try {
        // The input record names the steps whose outputs were available but leaves out their
        // contents, which can be large. The configuration is added only when the step has one.
        nlohmann::json input = {{"previousOutputStepIDs", sortedKeys(state.previousOutputs)},
                                {"stepOutputStepIDs", sortedKeys(state.stepOutputs)}};
        if (step.config) input["config"] = workflowObjectToJSON(*step.config);
        inputJSON = AuditPayloadEncoder::encode(input);
    } catch (const std::exception&) {
        inputJSON.reset();  // a configuration without a JSON form leaves the record without input
    }
    std::optional<std::string> errorJSON;
    try {
        // The type name comes from the original exception, the message from its redacted text. If
        // encoding fails, the record goes without error details and the step's failure is still
        // the one reported.
        errorJSON = AuditPayloadEncoder::encode(nlohmann::json{{"message", message}, {"errorType", errorTypeName(error)}});
    } catch (const std::exception&) {
        errorJSON.reset();
    }
    state.stepRecords.push_back(
        state.redactor.apply(AuditStepRecord{step.id, step.name, std::move(inputJSON), std::nullopt, std::move(errorJSON)}));

    throw GenericScriptWorkflowFailure(loaded.workflow.id, loaded.workflow.name, state.startedAt,
                                       secondsSince(state.startedAt), stepOutputsFolder(state),
                                       std::move(state.stepTimings), std::move(state.stepRecords), message);
}

// Builds the result of a completed run. It moves the timings and records out of the state, so it
// is the last use of that state and can be called once.
GenericScriptWorkflowRunResult GenericScriptWorkflowService::finish(const LoadedWorkflow& loaded, RunState& state) const {
    GenericScriptWorkflowRunResult result;
    result.flowID = loaded.workflow.id;
    result.flowName = loaded.workflow.name;
    result.startedAt = state.startedAt;
    result.stdout = joinedLines(state.stdoutParts);
    result.stderr = joinedLines(state.stderrParts);

    // Uses the last non-blank output alone, not the joined text: several JSON outputs joined by
    // line feeds would no longer parse as one object. With no output the text is empty and the
    // summary is "Run complete".
    const std::string& text = state.stdoutParts.empty() ? result.stdout : *state.stdoutParts.back();
    result.outputSummary = GenericScriptOutputSummarizer::summary(text);
    result.outputFolder = GenericScriptOutputSummarizer::outputFolder(text);
    // A folder named by the printed JSON takes precedence; the steps' named outputs are consulted
    // only when it gives none.
    if (!result.outputFolder) result.outputFolder = stepOutputsFolder(state);

    // The order is taken from the timings while they are still in the state; they are moved into
    // the result just below.
    std::vector<std::string> stepOrder;
    stepOrder.reserve(state.stepTimings.size());
    for (const AuditStepTiming& timing : state.stepTimings) stepOrder.push_back(timing.stepID);
    result.llmCostUSD = llmCostUSD(state.stepOutputs, stepOrder);

    result.stepTimings = std::move(state.stepTimings);
    result.stepRecords = std::move(state.stepRecords);
    result.durationSeconds = secondsSince(state.startedAt);
    return result;
}

std::optional<std::string> GenericScriptWorkflowService::stepOutputsFolder(const RunState& state) const {
    // The steps ran in workflow order, and each left one timing: that order decides which folder wins.
    std::vector<std::string> stepOrder;
    stepOrder.reserve(state.stepTimings.size());
    for (const AuditStepTiming& timing : state.stepTimings) stepOrder.push_back(timing.stepID);
    const std::optional<fs::path> folder = outputFolder(state.stepOutputs, stepOrder);
    // The lookup works with a path, while results and failures carry text, hence the conversion;
    // no folder stays no folder.
    if (!folder) return std::nullopt;
    return folder->string();
}

std::vector<ApprovalProposal> GenericScriptWorkflowService::approvalTable(
    const GenericWorkflowApprovalCheckpoint& checkpoint) const {
    return approvalItems(checkpoint);
}

std::optional<fs::path> GenericScriptWorkflowService::pausedRunOutputFolder(
    const GenericWorkflowApprovalCheckpoint& checkpoint) const {
    // The steps before the gate, in the order they ran.
    std::vector<std::string> stepOrder;
    // The gate has no timing yet, because join adds it only when the run resumes, so just the
    // completed steps are searched.
    stepOrder.reserve(checkpoint.stepTimings.size());
    for (const AuditStepTiming& timing : checkpoint.stepTimings) stepOrder.push_back(timing.stepID);
    return outputFolder(checkpoint.stepOutputs, stepOrder);
}

double GenericScriptWorkflowService::secondsSince(RuntimeClock::WallTime startedAt) const {
    // Wall time: a resumed run counts its pause. A clock set back gives 0, never a negative run.
    return std::max(0.0, secondsBetween(startedAt, services_.clock->wallNow()));
}

}  // namespace vantrel
