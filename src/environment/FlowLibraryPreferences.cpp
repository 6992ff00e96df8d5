/*
 * Reads and writes the library preferences as JSON and brings them in line with the workflows that
 * exist. Decoding goes from the top-level keys down to small helpers for each record, which pass
 * along a path text so that an error names the exact value that failed. The first bad value
 * throws, and no partly filled document is returned. Normalising is a separate step that builds a
 * new document; decoding does not run it, so a document just read may still hold duplicates, blank
 * names or workflows that are gone.
 */
#include "environment/FlowLibraryPreferences.h"

#include <set>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/DecodingError.h"
#include "core/base/Text.h"

namespace vantrel {

namespace {

// Together with element this builds error paths such as "folders[2].flowIDs[0]". An empty base is
// the top level and adds no leading dot.
std::string member(const std::string& base, std::string_view key) {
    return base.empty() ? std::string(key) : base + "." + std::string(key);
}

std::string element(const std::string& base, std::size_t index) { return base + "[" + std::to_string(index) + "]"; }

[[noreturn]] void throwMismatch(const std::string& path, const char* expected) {
    throw DecodingError(DecodingError::Kind::TypeMismatch, path, std::string("Expected to decode ") + expected);
}

const nlohmann::json& requiredValue(const nlohmann::json& object, std::string_view key, const std::string& path) {
    // The callers check for an object first, since find on any other JSON type reports nothing
    // found and a wrong type would look like a missing key. An explicit null counts as missing
    // too. The result refers into the caller's JSON.
    const auto entry = object.find(key);
    if (entry == object.end() || entry->is_null())
        throw DecodingError(DecodingError::Kind::KeyNotFound, member(path, key),
                            "No value associated with key \"" + std::string(key) + "\"");
    return *entry;
}

std::string decodeString(const nlohmann::json& value, const std::string& path) {
    if (!value.is_string()) throwMismatch(path, "String");
    return value.get<std::string>();
}

std::vector<std::string> decodeStrings(const nlohmann::json& value, const std::string& path) {
    if (!value.is_array()) throwMismatch(path, "Array<String>");
    std::vector<std::string> strings;
    for (std::size_t i = 0; i < value.size(); ++i) strings.push_back(decodeString(value[i], element(path, i)));
    return strings;
}

const nlohmann::json& requireObject(const nlohmann::json& value, const std::string& path) {
    if (!value.is_object()) throwMismatch(path, "a dictionary");
    return value;
}

FlowLibraryFolder decodeFolder(const nlohmann::json& json, const std::string& path) {
    requireObject(json, path);
    const std::string idText = decodeString(requiredValue(json, "id", path), member(path, "id"));
    // The id can fail in three ways, each with its own kind: missing or null, not a string, or a
    // string that is no valid UUID.
    const auto id = UUID::parse(idText);
    if (!id)
        throw DecodingError(DecodingError::Kind::DataCorrupted, member(path, "id"),
                            "Attempted to decode UUID from invalid UUID string.");
    return FlowLibraryFolder{*id, decodeString(requiredValue(json, "name", path), member(path, "name")),
                             decodeStrings(requiredValue(json, "flowIDs", path), member(path, "flowIDs"))};
}

// Both keys are required, so the struct's default of false does not stand in for a missing switch.
// The cron text is only checked to be a string; an invalid expression still loads.
WorkflowSchedulePreference decodeSchedule(const nlohmann::json& json, const std::string& path) {
    requireObject(json, path);
    const auto& enabled = requiredValue(json, "isEnabled", path);
    if (!enabled.is_boolean()) throwMismatch(member(path, "isEnabled"), "Bool");
    return WorkflowSchedulePreference{
        enabled.get<bool>(), decodeString(requiredValue(json, "cronExpression", path), member(path, "cronExpression"))};
}

WorkflowFolderPreference decodeFolderChoice(const nlohmann::json& json, const std::string& path) {
    requireObject(json, path);
    WorkflowFolderPreference choice{decodeString(requiredValue(json, "path", path), member(path, "path")),
                                    std::nullopt};
    // Absent and null both mean no bookmark, but a value of another type is an error and is not
    // ignored.
    if (const auto bookmark = json.find("securityScopedBookmark"); bookmark != json.end() && !bookmark->is_null())
        choice.securityScopedBookmark = decodeString(*bookmark, member(path, "securityScopedBookmark"));
    return choice;
}

// The value of an optional top-level key, or null when absent.
const nlohmann::json& topLevel(const nlohmann::json& json, std::string_view key) {
    static const nlohmann::json null;
    const auto entry = json.find(key);
    return entry == json.end() ? null : *entry;
}

}  // namespace

FlowLibraryPreferencesDocument FlowLibraryPreferencesDocument::fromJSON(const nlohmann::json& json) {
    requireObject(json, "");
    FlowLibraryPreferencesDocument document;

    if (const auto& folders = topLevel(json, "folders"); !folders.is_null()) {
        if (!folders.is_array()) throwMismatch("folders", "an array");
        for (std::size_t i = 0; i < folders.size(); ++i)
            document.folders.push_back(decodeFolder(folders[i], element("folders", i)));
    }
    if (const auto& uncategorized = topLevel(json, "uncategorizedFlowIDs"); !uncategorized.is_null())
        document.uncategorizedFlowIDs = decodeStrings(uncategorized, "uncategorizedFlowIDs");
    if (const auto& schedules = topLevel(json, "schedulePreferences"); !schedules.is_null()) {
        for (const auto& [flowID, value] : requireObject(schedules, "schedulePreferences").items())
            document.schedulePreferences.emplace(flowID, decodeSchedule(value, member("schedulePreferences", flowID)));
    }
    if (const auto& choices = topLevel(json, "folderPreferences"); !choices.is_null()) {
        for (const auto& [flowID, settings] : requireObject(choices, "folderPreferences").items()) {
            const std::string flowPath = member("folderPreferences", flowID);
            // The entry is created before its settings are read, so a workflow with an empty
            // object stays in the document with an empty map until normalized drops it.
            auto& decoded = document.folderPreferences[flowID];
            for (const auto& [key, value] : requireObject(settings, flowPath).items())
                decoded.emplace(key, decodeFolderChoice(value, member(flowPath, key)));
        }
    }
    return document;
}

nlohmann::json FlowLibraryPreferencesDocument::toJSON() const {
    nlohmann::json json = nlohmann::json::object();
    // Starting from an explicit array or object makes empty collections appear as [] or {}; a
    // default JSON value would be written as null.
    nlohmann::json folderList = nlohmann::json::array();
    for (const auto& folder : folders)
        folderList.push_back({{"id", folder.id.text()}, {"name", folder.name}, {"flowIDs", folder.flowIDs}});
    json["folders"] = std::move(folderList);
    json["uncategorizedFlowIDs"] = uncategorizedFlowIDs;

    nlohmann::json schedules = nlohmann::json::object();
    for (const auto& [flowID, schedule] : schedulePreferences)
        schedules[flowID] = {{"isEnabled", schedule.isEnabled}, {"cronExpression", schedule.cronExpression}};
    json["schedulePreferences"] = std::move(schedules);

    nlohmann::json choices = nlohmann::json::object();
    for (const auto& [flowID, settings] : folderPreferences) {
        nlohmann::json flowChoices = nlohmann::json::object();
        for (const auto& [key, choice] : settings) {
            nlohmann::json entry = {{"path", choice.path}};
            // The key is left out when there is no bookmark, which decodeFolderChoice reads back
            // as none.
            if (choice.securityScopedBookmark) entry["securityScopedBookmark"] = *choice.securityScopedBookmark;
            flowChoices[key] = std::move(entry);
        }
        choices[flowID] = std::move(flowChoices);
    }
    json["folderPreferences"] = std::move(choices);
    return json;
}

FlowLibraryPreferencesDocument FlowLibraryPreferencesDocument::normalized(
    const std::vector<std::string>& availableFlowIDs) const {
    // The sets use the same canonical order as the document's maps, so equivalent spellings of an
    // identifier count as one workflow.
    const std::set<std::string, Text::CanonicalLess> available(availableFlowIDs.begin(), availableFlowIDs.end());
    std::set<std::string, Text::CanonicalLess> placed;
    // True the first time an available workflow is met.
    const auto place = [&](const std::string& flowID) { return available.count(flowID) != 0 && placed.insert(flowID).second; };

    // The order of the passes decides which place wins: folders, then the uncategorized list, then
    // the available workflows. With A, B and C available, a folder holding B, B, X and an
    // uncategorized list of A, B, the folder keeps B and the list becomes A, C.
    FlowLibraryPreferencesDocument result;
    for (const auto& folder : folders) {
        const std::string name(Text::trim(folder.name));
        // Skipping happens before any identifier is placed, so the workflows of a nameless folder
        // stay free for a later folder or the uncategorized list. A named folder is kept even when
        // no workflow is left in it.
        if (name.empty()) continue;
        FlowLibraryFolder kept{folder.id, name, {}};
        for (const auto& flowID : folder.flowIDs)
            if (place(flowID)) kept.flowIDs.push_back(flowID);
        result.folders.push_back(std::move(kept));
    }
    for (const auto& flowID : uncategorizedFlowIDs)
        if (place(flowID)) result.uncategorizedFlowIDs.push_back(flowID);
    // After this pass each available workflow has exactly one place in the result.
    for (const auto& flowID : availableFlowIDs)
        if (place(flowID)) result.uncategorizedFlowIDs.push_back(flowID);

    // Schedules are filtered by workflow only; the cron text is copied as it is, blank or not.
    for (const auto& [flowID, schedule] : schedulePreferences)
        if (available.count(flowID) != 0) result.schedulePreferences.emplace(flowID, schedule);

    for (const auto& [flowID, settings] : folderPreferences) {
        if (available.count(flowID) == 0) continue;
        Text::CanonicalMap<WorkflowFolderPreference> kept;
        for (const auto& [key, choice] : settings) {
            std::string path(Text::trim(choice.path));
            // A blank path drops the whole choice, including its bookmark, while a blank bookmark
            // only becomes none.
            if (path.empty()) continue;
            std::optional<std::string> bookmark;
            if (choice.securityScopedBookmark) {
                std::string trimmed(Text::trim(*choice.securityScopedBookmark));
                if (!trimmed.empty()) bookmark = std::move(trimmed);
            }
            kept.emplace(key, WorkflowFolderPreference{std::move(path), std::move(bookmark)});
        }
        // Workflows left without a choice get no entry, so an empty map and a missing one end up
        // the same.
        if (!kept.empty()) result.folderPreferences.emplace(flowID, std::move(kept));
    }
    return result;
}

}  // namespace vantrel
