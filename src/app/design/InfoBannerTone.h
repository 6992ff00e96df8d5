#pragma once

#include <optional>
#include <string_view>

namespace vantrel {

// How an info banner is toned: the word it shows and the design token of its colour. Without a
// token the banner uses the colour it was given.
struct InfoBannerTone {
    std::string_view word;
    std::optional<std::string_view> colorToken;

    friend bool operator==(const InfoBannerTone&, const InfoBannerTone&) = default;
};

// The tone of a banner given a tone name: "red" (danger), "green" (success), "orange" (warning),
// "indigo" (info), compared exactly. Anything else is a colour of its own, shown as "info".
InfoBannerTone infoBannerTone(std::string_view toneName) noexcept;

}  // namespace vantrel
