#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// The texts and enablement rules of the flows page, its library and a workflow's own page. They
// live here, not in QML, so that tables of cases can pin them down.
namespace FlowScreenRules {

// The file name extension of workflow packages, without its dot.
inline constexpr std::string_view packageExtension = "vantrelflow";

// How many recent runs the flows page lists, and how many a workflow's overview lists.
inline constexpr int recentActivityLimit = 6;
inline constexpr int overviewRecentRunLimit = 3;

// "<n> installed workflows · <m> custom folders"; the words stay plural for every count.
std::string flowsSubtitle(std::int64_t flowCount, std::int64_t folderCount);

// The first rows of a list that a card shows: min(count, limit), never negative.
int shownRowCount(int count, int limit);

// Whether a divider follows the row `index` of the shown `ids`: every row but the one whose id is
// the last shown id.
bool showsDividerAfter(const std::vector<std::string>& ids, int index);

// Whether the item at `position` of a list of `count` can move one place toward the start or the
// end. Folders count only the library's folders (the uncategorized group never moves).
bool canMoveUp(int position);
bool canMoveDown(int position, int count);

// The name a new folder is created with: the typed text trimmed of white space and line breaks,
// or none when nothing is left (the form then stays open with what was typed).
std::optional<std::string> newFolderName(std::string_view typed);

// The network badge of a workflow's page: none unless the workflow needs the network;
// "Online · <n> steps" (still plural for one) when it counts its network steps, else
// "Online required".
std::optional<std::string> networkBadgeLabel(bool requiresNetwork, std::int64_t networkStepCount);

// "<id> · v<version> · <status>", nothing shortened.
std::string flowMetaLine(std::string_view id, std::string_view version, std::string_view status);

// The monthly budget cap tile: "$<amount>".
std::string budgetCapText(std::int64_t amountUSD);

}  // namespace FlowScreenRules

}  // namespace vantrel
