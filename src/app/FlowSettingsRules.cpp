#include "app/FlowSettingsRules.h"

#include <cctype>

#include "core/Text.h"

namespace vantrel::FlowSettingsRules {

namespace {

// The separator depends on the text gathered so far, not on the position, so empty entries at the
// front leave no stray comma: {"", "a"} gives "a", and {"a", "b"} gives "a, b".
std::string joinedOrNone(const std::vector<std::string>& texts) {
    if (texts.empty()) return "None";
    std::string joined;
    for (const std::string& text : texts) {
        if (!joined.empty()) joined += ", ";
        joined += text;
    }
    return joined;
}

}  // namespace

std::string networkText(bool requiresNetwork, std::int64_t networkStepCount) {
    if (!requiresNetwork) return "Not required";
    // Reached only when the network is required, so a count of zero or less means that no step
    // accounts for it.
    if (networkStepCount < 1) return "Required by manifest permissions";
    return std::to_string(networkStepCount) + " step(s) require network";
}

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
    if (schedule.validationMessage) return *schedule.validationMessage;
    // An expression of blanks alone counts as none and falls through to the inherited one.
    if (!Text::trim(schedule.cronExpression).empty()) return "Custom";
    if (schedule.inheritedCronExpression) return "Using bundle default";
    return "Not set";
}

std::vector<LabeledText> stepMetaCards(const StepPresentation& step) {
    std::vector<LabeledText> cards{{"Type", step.type}, {"Role", step.role}};
    if (!step.capabilities.empty()) {
        // In the step's own order, duplicates and all: the sheet shows what the document says.
        std::string joined;
        // Separators go by position here, so an empty entry still shows its place: {"", "a"} gives
        // ", a".
        for (std::size_t i = 0; i < step.capabilities.size(); ++i) {
            if (i > 0) joined += ", ";
            joined += step.capabilities[i];
        }
        cards.emplace_back("Capabilities", joined);
    }
    if (step.onError) cards.emplace_back("On Error", *step.onError);
    // Presence decides, not the amount: a stored 0 still makes a "0 min" card.
    if (step.replacesManualMinutes) cards.emplace_back("Manual Time", std::to_string(*step.replacesManualMinutes) + " min");
    return cards;
}

std::string itemCountText(std::size_t count) { return count == 0 ? "None" : std::to_string(count) + " items"; }

std::string emptySectionText(std::string_view title) {
    std::string lower(title);
    // `std::tolower` is undefined for negative values other than EOF, and bytes of non-ASCII UTF-8
    // can be negative as plain `char`, hence the cast first.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "This step has no " + lower + " information";
}

}  // namespace vantrel::FlowSettingsRules
