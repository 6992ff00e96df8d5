/*
 * Turns a banner's tone name into its word and colour token by a linear, exact search of a fixed
 * table.
 */
#include "app/design/InfoBannerTone.h"

#include <array>
#include <utility>

namespace vantrel {

InfoBannerTone infoBannerTone(std::string_view toneName) noexcept {
    // Checked in this order; the first match wins.
    static constexpr std::array<std::pair<std::string_view, InfoBannerTone>, 4> tones{{
        {"red", {"danger", "danger"}},
        {"green", {"success", "success"}},
        {"orange", {"warning", "warning"}},
        {"indigo", {"info", "info"}},
    }};
    for (const auto& [name, tone] : tones) {
        if (toneName == name) return tone;
    }
    // An empty name or a different case, such as "Red", ends here, without a token.
    return {"info", std::nullopt};
}

}  // namespace vantrel
