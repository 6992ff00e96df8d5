/*
 * Maps a few fixed workflow ids to icon names, with a default for the rest.
 */
#include "dashboard/presentation/WorkflowSymbol.h"

#include <array>
#include <utility>

namespace vantrel {

std::string symbol(std::string_view flowID) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kSymbols{{
        {"receipts-to-folder-v1", "doc.text"},
        {"python-hello-world-v1", "terminal"},
        {"node-hello-world-v1", "chevron.left.forwardslash.chevron.right"},
        {"google-workspace-briefing-v1", "tray.full"},
    }};
    // Ids are compared whole, version suffix included, so "python-hello-world-v2" would get the
    // pencil.
    for (const auto& [id, name] : kSymbols)
        if (id == flowID) return std::string(name);
    return "square.and.pencil";
}

}  // namespace vantrel
