#include "app/screens/LiveStepText.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/base/Text.h"

namespace vantrel {

namespace {

constexpr std::string_view kMiddleDot = "\u00B7";
constexpr std::string_view kEmDash = "\u2014";

// The title split at its first full stop that ends a non-empty piece: full stops that would leave
// an empty piece are skipped, and an empty remainder is no piece.
struct TitlePieces {
    std::optional<std::string_view> first;
    std::optional<std::string_view> rest;
};

TitlePieces splitTitle(std::string_view title) {
    std::size_t start = 0;
    while (start < title.size()) {
        const std::size_t stop = title.find('.', start);
        if (stop == std::string_view::npos) return {title.substr(start), std::nullopt};
        if (stop == start) {
            ++start;
            continue;
        }
        const std::string_view rest = title.substr(stop + 1);
        return {title.substr(start, stop - start), rest.empty() ? std::nullopt : std::optional(rest)};
    }
    return {};
}

// An optional sign, then ASCII digits only, within the signed 64-bit range.
std::optional<std::int64_t> readInteger(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // Parsed with its minus sign, so that the most negative value still fits.
    const std::string_view number = negative ? text.substr(text.size() - digits.size() - 1) : digits;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> titleNumber(const TitlePieces& pieces) {
    return readInteger(Text::trim(pieces.first.value_or(std::string_view())));
}

}  // namespace

std::string stepIndex(std::string_view title) {
    const std::optional<std::int64_t> number = titleNumber(splitTitle(title));
    return number ? std::to_string(*number) : std::string(kMiddleDot);
}

std::string strippedTitle(std::string_view title) {
    const TitlePieces pieces = splitTitle(title);
    if (pieces.rest && titleNumber(pieces)) return std::string(Text::trim(*pieces.rest));
    return std::string(title);
}

std::string durationLabel(std::string_view detail) {
    std::string_view last;
    std::size_t start = 0;
    while (start <= detail.size()) {
        std::size_t stop = detail.find(kMiddleDot, start);
        if (stop == std::string_view::npos) stop = detail.size();
        if (stop > start) last = detail.substr(start, stop - start);
        start = stop + kMiddleDot.size();
    }
    const std::string_view trimmed = Text::trim(last);
    return trimmed.empty() ? std::string(kEmDash) : std::string(trimmed);
}

}  // namespace vantrel
