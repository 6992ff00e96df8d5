/*
 * Derives what a folder setting needs at run time from a workflow id and a setting key: the name
 * of an environment variable and a default path on disk. Both key functions share one helper and
 * differ in the prefix they pass, while the path function chooses a managed directory by kind. The
 * text form of a kind and its parser are inverses for the three enumerators, so a new kind has to
 * be added to both and to the path switch.
 */
#include "runtime/steps/WorkflowFolderSettings.h"

#include "core/base/AppSupportPaths.h"
#include "core/base/Text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace vantrel {

namespace {

// Full upper-casing with the root locale's rules, so the user's language never changes a
// variable name (a Turkish dotless i stays what the text says).
std::string uppercased(std::string_view text) {
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toUpper(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

// Workflow id "my-flow" with setting "in.dir" is joined to "my-flow_in.dir" and gives the prefix
// plus "MY_FLOW_IN_DIR". The prefix is added last and is neither upper-cased nor filtered.
std::string environmentKey(std::string_view prefix, std::string_view workflowID, std::string_view settingKey) {
    std::string joined;
    joined.reserve(workflowID.size() + 1 + settingKey.size());
    joined.append(workflowID).append("_").append(settingKey);
    const std::string upper = uppercased(joined);

    std::string key(prefix);
    // Walks whole user-visible characters, not bytes, so a symbol of several bytes becomes a
    // single underscore.
    for (std::string_view character : Text::graphemeClusters(upper)) {
        if (Text::isLetter(character) || Text::isNumber(character)) {
            key.append(character);
        } else {
            key.push_back('_');
        }
    }
    return key;
}

}  // namespace

std::string_view toText(WorkflowFolderKind kind) noexcept {
    switch (kind) {
        case WorkflowFolderKind::input: return "input";
        case WorkflowFolderKind::output: return "output";
        case WorkflowFolderKind::file: return "file";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "input";
}

std::optional<WorkflowFolderKind> workflowFolderKindFromText(std::string_view text) noexcept {
    if (text == "input") return WorkflowFolderKind::input;
    if (text == "output") return WorkflowFolderKind::output;
    if (text == "file") return WorkflowFolderKind::file;
    return std::nullopt;
}

std::string workflowFileEnvironmentKey(std::string_view workflowID, std::string_view settingKey) {
    return environmentKey("VANTREL_FILE_", workflowID, settingKey);
}

std::string workflowFolderEnvironmentKey(std::string_view workflowID, std::string_view settingKey) {
    return environmentKey("VANTREL_FOLDER_", workflowID, settingKey);
}

std::string managedWorkflowFolderPath(std::string_view workflowID, std::string_view settingKey,
                                      WorkflowFolderKind kind) {
    switch (kind) {
        case WorkflowFolderKind::output:
            return AppSupportPaths::workflowOutputDirectory(workflowID, settingKey).string();
        case WorkflowFolderKind::file:
            return (AppSupportPaths::workflowInputDirectory(workflowID, settingKey) / "selected-file").string();
        case WorkflowFolderKind::input:
            break;
    }
    return AppSupportPaths::workflowInputDirectory(workflowID, settingKey).string();
}

}  // namespace vantrel
