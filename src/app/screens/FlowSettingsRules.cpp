/*
 * Turns workflow summaries, schedules, steps, connection states and typed text into the words and
 * values that the settings tab and step sheet show or store. Routing functions take the current
 * routing and return a changed one, leaving the caller to write it back. A model picker reads a
 * step's route as either a model or a marker, and writing that marker back clears the route.
 * Parsers answer with an empty optional when the text holds nothing usable. The one object that
 * lives across calls is the constant list of hosted models.
 */
#include "app/screens/FlowSettingsRules.h"

#include <cctype>
#include <charconv>

#include "core/base/Text.h"

namespace vantrel::FlowSettingsRules {

namespace {

std::string joinedOrNone(const std::vector<std::string>& texts) {
    if (texts.empty()) return "None";
    std::string joined;
    for (const std::string& text : texts) {
        // The test looks at the text gathered so far, not at a position, so an empty first entry
        // leaves no comma: {"", "a"} gives "a".
        if (!joined.empty()) joined += ", ";
        joined += text;
    }
    return joined;
}

}  // namespace

std::string networkText(bool requiresNetwork, std::int64_t networkStepCount) {
    if (!requiresNetwork) return "Not required";
    // The network is needed here although no step counts toward it, so a count of 0 must not read
    // as "Not required".
    if (networkStepCount < 1) return "Required by manifest permissions";
    return std::to_string(networkStepCount) + " step(s) require network";
}

// The rows are positional, so their order here is the order shown. "Unknown" stands in for an
// absent author only; an author that is present but empty stays empty.
std::vector<LabeledText> basicsRows(const FlowSummary& flow) {
    return {
        {"Name", flow.name},
        {"Bundle ID", flow.id},
        {"Version", "v" + flow.version},
        {"Status", flow.status.label},
        {"Source", flow.sourceLabel},
        {"Author", flow.author.value_or("Unknown")},
        {"Runtime", joinedOrNone(flow.requiredRuntimes)},
        {"Network", networkText(flow.requiresNetwork, flow.networkStepCount)},
        {"Permissions", joinedOrNone(flow.permissions)},
    };
}

std::string scheduleStatus(const FlowSchedulePresentation& schedule) {
    // The tests run from strongest to weakest. A message that is present wins even over a valid
    // expression, and a cron text of blanks counts as none, so it falls through to the inherited
    // one.
    if (schedule.validationMessage) return *schedule.validationMessage;
    if (!Text::trim(schedule.cronExpression).empty()) return "Custom";
    // Only presence is tested, not content, so an inherited expression that is empty still reads
    // as the bundle default.
    if (schedule.inheritedCronExpression) return "Using bundle default";
    return "Not set";
}

std::vector<LabeledText> stepMetaCards(const StepPresentation& step) {
    // Type and role get their cards even when empty; the later cards appear only when their value
    // exists.
    std::vector<LabeledText> cards{{"Type", step.type}, {"Role", step.role}};
    if (!step.capabilities.empty()) {
        // In the step's own order, duplicates and all: the sheet shows what the document says.
        std::string joined;
        for (std::size_t i = 0; i < step.capabilities.size(); ++i) {
            if (i > 0) joined += ", ";
            joined += step.capabilities[i];
        }
        cards.emplace_back("Capabilities", joined);
    }
    if (step.onError) cards.emplace_back("On Error", *step.onError);
    // The optional is tested, not the number, so a stored 0 still yields a card reading "0 min".
    if (step.replacesManualMinutes) cards.emplace_back("Manual Time", std::to_string(*step.replacesManualMinutes) + " min");
    return cards;
}

std::string itemCountText(std::size_t count) { return count == 0 ? "None" : std::to_string(count) + " items"; }

std::string emptySectionText(std::string_view title) {
    std::string lower(title);
    // The cast to unsigned char is required: std::tolower is undefined for negative values other
    // than EOF, and bytes of non-ASCII text are negative where char is signed.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "This step has no " + lower + " information";
}

const std::vector<HostedModelOption>& hostedModelOptions() {
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference.
    static const std::vector<HostedModelOption> options{
        {"Claude Sonnet 3.7", "Recommended \u00b7 balanced intelligence", "claude-sonnet"},
        {"Claude Haiku 4.5", "Fast & economical", "claude-haiku-4-5-20251001"},
    };
    return options;
}

std::string connectionStatusLabel(OllamaConnectionStatus::State state) {
    using State = OllamaConnectionStatus::State;
    // There is no default label, which lets a compiler that checks enum switches point out a state
    // added later. The return after the switch covers a value outside the enumerators.
    switch (state) {
    case State::unknown: return "Unverified";
    case State::checking: return "Checking\u2026";
    case State::connected: return "Connected";
    case State::failed: return "Unreachable";
    }
    return "Unverified";
}

std::optional<std::string> connectionHint(ModelProvider provider, OllamaConnectionStatus::State state) {
    using State = OllamaConnectionStatus::State;
    const bool hosted = provider == ModelProvider::hosted;
    if (state == State::unknown) {
        return hosted ? "Go to Settings \u2192 LLM Providers, paste your Anthropic API Key, then verify."
                      : "Go to Settings \u2192 LLM Providers to verify the Ollama connection.";
    }
    if (state == State::failed) {
        return hosted ? "Anthropic connection failed. Check Settings \u2192 LLM Providers."
                      : "Ollama is unreachable. Make sure the Ollama service is running.";
    }
    return std::nullopt;
}

bool isProviderAvailable(ModelProvider provider, OllamaConnectionStatus::State state, bool hasInstalledModels) {
    const bool connected = state == OllamaConnectionStatus::State::connected;
    // Installed models matter to the local provider alone. Connected with no models, hosted is
    // available and local is not.
    return provider == ModelProvider::hosted ? connected : connected && hasInstalledModels;
}

std::string emptyLocalModelsText(OllamaConnectionStatus::State state) {
    if (state == OllamaConnectionStatus::State::connected) {
        return "No installed models detected. Run `ollama pull <model>` first.";
    }
    return "Installed models will list automatically once the connection is verified.";
}

std::string defaultRowSubtitle(const std::optional<std::string>& defaultProvider) {
    return defaultProvider ? "Default \u00b7 " + *defaultProvider : "Default";
}

std::string localModelRoute(std::string_view model) { return "ollama:" + std::string(model); }

// Tries the sources in turn and stops at the first that applies. For a stored default of "  " and
// a first step with role "writer", the blank text is passed over and the route for "writer" is
// returned.
std::string workflowDefaultProvider(const LLMRouting& routing, std::string_view workflowID,
                                    const std::vector<FlowLLMStepPresentation>& llmSteps,
                                    const std::vector<FlowLLMRequirementPresentation>& requirements) {
    if (const auto stored = routing.workflowDefault(workflowID)) {
        // The view points into the stored string, so it is copied into a new string before that
        // optional goes out of scope.
        const std::string_view trimmed = Text::trim(*stored);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    // Only the first step is consulted, so the order of the list decides the answer; requirements
    // count only when there are no steps at all.
    if (!llmSteps.empty()) return routing.provider(llmSteps.front().role);
    if (!requirements.empty()) return routing.provider(requirements.front().id);
    return routing.defaultProvider;
}

std::string stepRoute(const LLMRouting& routing, std::string_view workflowID, std::string_view stepID) {
    // The marker lets a picker match its default row to a step without a route. It is an answer
    // for display, and withStepRoute turns it back into "no route".
    return routing.stepProvider(workflowID, stepID).value_or(std::string(workflowDefaultMarker));
}

LLMRouting withStepRoute(const LLMRouting& routing, std::string_view workflowID, std::string_view stepID,
                         std::string_view written) {
    // Left empty, this tells the routing that the step has no provider of its own.
    std::optional<std::string> provider;
    // Trimmed first: the profile trims what it stores, so a padded marker would land as the
    // marker itself, a route that names no model.
    if (Text::trim(written) != workflowDefaultMarker) provider = std::string(written);
    return routing.settingStepProvider(workflowID, stepID, std::move(provider));
}

// Unlike withStepRoute, this does not translate the marker, so callers should pass a real route or
// a blank text here.
LLMRouting withWorkflowDefault(const LLMRouting& routing, std::string_view workflowID, std::string_view written) {
    return routing.settingWorkflowDefault(workflowID, std::string(written));
}

bool showsReceiptsCards(std::string_view flowID) { return flowID == receiptsWorkflowID; }

// Accepts " +50 " as 50 and "-5" as -5, and refuses "+-5", "1e3", "12 000" and a lone sign. A
// negative amount is a valid result, so callers must test the optional and not the number.
std::optional<std::int64_t> parseMonthlyBudget(std::string_view typed) {
    std::string_view text = Text::trim(typed);
    if (text.empty()) return std::nullopt;
    // from_chars takes a "-" but not a "+"; a "+" is allowed only before a digit.
    if (text.front() == '+') {
        text.remove_prefix(1);
        // Without the sign check, "+-5" would lose its plus and then parse as -5.
        if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
    }
    // Index of the first digit: 1 for "-5", 0 for "5". A text that ends there is a bare minus and
    // is refused on the next line.
    const std::size_t digitsFrom = !text.empty() && text.front() == '-' ? 1 : 0;
    if (text.size() == digitsFrom) return std::nullopt;
    // Each remaining character must be an ASCII digit, because from_chars stops quietly at the
    // first one it cannot use and would read "12abc" as 12.
    for (std::size_t i = digitsFrom; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // After the digit check, what can still fail is the range: 9223372036854775808 is one past the
    // largest value and yields nothing instead of a clamped number.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::string> targetYearMonth(std::string_view typed) {
    // Trimming serves the blank test alone; the spaces around a month that was typed are kept in
    // the result.
    if (Text::trim(typed).empty()) return std::nullopt;
    return std::string(typed);
}

std::string googleStatusText(bool isConnected, std::string_view connectedEmail) {
    return isConnected ? "Signed in as " + std::string(connectedEmail) : "Not signed in";
}

// Reports presence only, so the token itself never enters the text shown.
std::string tokenStatus(std::string_view token) { return token.empty() ? "Not set" : "Set"; }

}  // namespace vantrel::FlowSettingsRules
