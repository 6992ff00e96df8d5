/*
 * Turns a list of bookmark texts into the folder grants a run holds; the result can be shorter
 * than the input, so positions in the two need not match.
 */
#include "runtime/RunContext.h"

#include "core/base/Text.h"

namespace vantrel {

std::vector<std::shared_ptr<const WorkflowFolderAccessScope>> makeFolderAccessScopes(
    const std::vector<std::string>& bookmarkStrings) {
    std::vector<std::shared_ptr<const WorkflowFolderAccessScope>> scopes;
    for (const auto& bookmark : bookmarkStrings) {
        const auto trimmed = Text::trim(bookmark);
        if (trimmed.empty()) continue;
        if (auto scope = WorkflowFolderAccessScope::make(trimmed)) scopes.push_back(std::move(scope));
    }
    return scopes;
}

}  // namespace vantrel
