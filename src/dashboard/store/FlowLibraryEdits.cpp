/*
 * Applies the user's library edits directly to the preferences document passed in. The folder and
 * list edits look up their target first and change something only once it is found, which is how a
 * false result comes to mean an untouched document. The schedule and folder path setters return
 * nothing: they rebuild one workflow's map entry from what is stored plus the new value. No state
 * is kept between calls, and saving is left to the caller.
 */
#include "dashboard/store/FlowLibraryEdits.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/base/Text.h"

namespace vantrel::FlowLibraryEdits {

namespace {

// Gives end() for an unknown id, which callers must test before use. The iterator holds only until
// the folders vector grows or shrinks.
std::vector<FlowLibraryFolder>::iterator findFolder(FlowLibraryPreferencesDocument& document, const UUID& folderID) {
    return std::find_if(document.folders.begin(), document.folders.end(),
                        [&](const FlowLibraryFolder& folder) { return folder.id == folderID; });
}

// Moves the element at `index` one place; false when that would leave the list.
template <class T>
bool moveOnePlace(std::vector<T>& list, std::size_t index, int offset) {
    if (offset < 0 && index == 0) return false;
    // Written as index + 1 so that no unsigned subtraction can wrap: in a list of three, index 2
    // with offset 1 gives 3 >= 3 and the move is refused.
    if (offset > 0 && index + 1 >= list.size()) return false;
    // A negative offset moves one place whatever its size: index 2 with offset -5 swaps positions
    // 2 and 1.
    const std::size_t target = offset < 0 ? index - 1 : index + 1;
    std::swap(list[index], list[target]);
    return true;
}

// Workflow ids in the library lists are compared exactly, as everywhere in the document.
bool eraseFirst(std::vector<std::string>& list, std::string_view flowID) {
    // Only the first match goes; a duplicate later in the same list stays.
    const auto found = std::find(list.begin(), list.end(), flowID);
    if (found == list.end()) return false;
    list.erase(found);
    return true;
}

}  // namespace

std::optional<UUID> createFolder(FlowLibraryPreferencesDocument& document, std::string_view name) {
    const std::optional<std::string> trimmed = Text::trimmedNonEmpty(name);
    if (!trimmed) return std::nullopt;
    FlowLibraryFolder folder{UUID::random(), *trimmed, {}};
    // Copied before the folder is moved into the document, since the result must not be read from
    // a moved-from object.
    const UUID id = folder.id;
    document.folders.push_back(std::move(folder));
    return id;
}

bool deleteFolder(FlowLibraryPreferencesDocument& document, const UUID& folderID) {
    const auto folder = findFolder(document, folderID);
    if (folder == document.folders.end()) return false;
    // The ids are taken out first because the erase destroys the folder and invalidates its
    // iterator. Deleting a folder with [a, b] while the uncategorized list is [c] leaves [c, a,
    // b].
    std::vector<std::string> flowIDs = std::move(folder->flowIDs);
    document.folders.erase(folder);
    document.uncategorizedFlowIDs.insert(document.uncategorizedFlowIDs.end(), flowIDs.begin(), flowIDs.end());
    return true;
}

bool moveFolder(FlowLibraryPreferencesDocument& document, const UUID& folderID, int offset) {
    const auto folder = findFolder(document, folderID);
    if (folder == document.folders.end()) return false;
    return moveOnePlace(document.folders, static_cast<std::size_t>(folder - document.folders.begin()), offset);
}

bool moveFlow(FlowLibraryPreferencesDocument& document, std::string_view flowID, const std::optional<UUID>& folderID,
              int offset) {
    // A pointer, so it can be switched to a folder's list. Unlike assignFlow, an unknown folder
    // ends the edit here instead of falling back to the uncategorized list.
    std::vector<std::string>* list = &document.uncategorizedFlowIDs;
    if (folderID) {
        const auto folder = findFolder(document, *folderID);
        if (folder == document.folders.end()) return false;
        list = &folder->flowIDs;
    }
    const auto found = std::find(list->begin(), list->end(), flowID);
    if (found == list->end()) return false;
    return moveOnePlace(*list, static_cast<std::size_t>(found - list->begin()), offset);
}

bool removeFlowFromLibrary(FlowLibraryPreferencesDocument& document, std::string_view flowID) {
    for (auto& folder : document.folders) {
        // Stops at the first list that held the workflow, so one call removes one occurrence at
        // most.
        if (eraseFirst(folder.flowIDs, flowID)) return true;
    }
    return eraseFirst(document.uncategorizedFlowIDs, flowID);
}

bool assignFlow(FlowLibraryPreferencesDocument& document, std::string_view flowID, const std::optional<UUID>& folderID) {
    // Removal comes first and doubles as the membership test. Assigning a workflow to the folder
    // it is already in moves it to the end: [a, b, c] with a becomes [b, c, a]. flowID must not
    // view a string inside these lists, as it is read again after the removal.
    if (!removeFlowFromLibrary(document, flowID)) return false;
    // No folder and an unknown folder both become end(), so the next line sends either case to the
    // uncategorized list.
    const auto folder = folderID ? findFolder(document, *folderID) : document.folders.end();
    auto& list = folder != document.folders.end() ? folder->flowIDs : document.uncategorizedFlowIDs;
    list.emplace_back(flowID);
    return true;
}

void setScheduleEnabled(FlowLibraryPreferencesDocument& document, const std::string& flowID, bool isEnabled) {
    const auto stored = document.schedulePreferences.find(flowID);
    // Copied out before the whole entry is replaced, otherwise the expression would be lost.
    // Enabling a workflow with no entry stores {true, ""}.
    std::string expression = stored != document.schedulePreferences.end() ? stored->second.cronExpression : "";
    document.schedulePreferences.insert_or_assign(flowID, WorkflowSchedulePreference{isEnabled, std::move(expression)});
}

void setScheduleCronExpression(FlowLibraryPreferencesDocument& document, const std::string& flowID,
                               const std::string& expression, bool enabledWithoutPreference) {
    const auto stored = document.schedulePreferences.find(flowID);
    // A stored switch wins over the fallback: a schedule that was turned off stays off when its
    // expression is edited, even if enabledWithoutPreference is true.
    const bool isEnabled = stored != document.schedulePreferences.end() ? stored->second.isEnabled
                                                                        : enabledWithoutPreference;
    document.schedulePreferences.insert_or_assign(flowID, WorkflowSchedulePreference{isEnabled, expression});
}

void setWorkflowFolderPath(FlowLibraryPreferencesDocument& document, const std::string& flowID,
                           const std::string& settingKey, std::string_view path,
                           std::optional<std::string> securityScopedBookmark) {
    const std::string_view trimmed = Text::trim(path);
    // Edits a copy, so a blank path for a workflow without choices does not create an entry along
    // the way.
    auto choices = document.folderPreferences.count(flowID) != 0 ? document.folderPreferences.at(flowID)
                                                                 : Text::CanonicalMap<WorkflowFolderPreference>{};
    if (trimmed.empty()) {
        choices.erase(settingKey);
    } else {
        choices.insert_or_assign(settingKey,
                                 WorkflowFolderPreference{std::string(trimmed), std::move(securityScopedBookmark)});
    }
    // Keeps the rule that a workflow has an entry only while it has at least one choice.
    if (choices.empty()) {
        document.folderPreferences.erase(flowID);
    } else {
        document.folderPreferences.insert_or_assign(flowID, std::move(choices));
    }
}

}  // namespace vantrel::FlowLibraryEdits
