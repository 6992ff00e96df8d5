/*
 * Builds the short texts and settles the row limits, dividers and move buttons of the flows pages
 * from plain numbers and strings. The functions share nothing but a separator constant and keep
 * nothing between calls, so their order does not matter. Where there is nothing to show or create,
 * the result is an empty optional, which callers must tell apart from a text.
 */
#include "app/screens/FlowScreenRules.h"

#include <algorithm>

#include "core/base/Text.h"

namespace vantrel::FlowScreenRules {

namespace {

// U+00B7 between single spaces.
constexpr std::string_view kDot = " \u00B7 ";

}  // namespace

std::string flowsSubtitle(std::int64_t flowCount, std::int64_t folderCount) {
    return std::to_string(flowCount) + " installed workflows" + std::string(kDot) + std::to_string(folderCount) +
           " custom folders";
}

// The outer max turns a negative count or limit into 0: (10, 6) gives 6, (2, 6) gives 2, (-1, 6)
// gives 0.
int shownRowCount(int count, int limit) { return std::max(0, std::min(count, limit)); }

bool showsDividerAfter(const std::vector<std::string>& ids, int index) {
    // An empty list fails this test for any index, so back() below is never called on one.
    if (index < 0 || static_cast<std::size_t>(index) >= ids.size()) return false;
    return ids[static_cast<std::size_t>(index)] != ids.back();
}

bool canMoveUp(int position) { return position > 0; }

bool canMoveDown(int position, int count) { return position >= 0 && position + 1 < count; }

std::optional<std::string> newFolderName(std::string_view typed) { return Text::trimmedNonEmpty(typed); }

std::optional<std::string> networkBadgeLabel(bool requiresNetwork, std::int64_t networkStepCount) {
    if (!requiresNetwork) return std::nullopt;
    if (networkStepCount >= 1) return "Online" + std::string(kDot) + std::to_string(networkStepCount) + " steps";
    return "Online required";
}

std::string flowMetaLine(std::string_view id, std::string_view version, std::string_view status) {
    std::string line(id);
    line += kDot;
    line += 'v';
    line += version;
    line += kDot;
    line += status;
    return line;
}

std::string budgetCapText(std::int64_t amountUSD) { return "$" + std::to_string(amountUSD); }

}  // namespace vantrel::FlowScreenRules
