#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

// Reading the start tags of markup as the rewrite writes it (see flattenEmailHTMLNesting): each
// attribute as ` name="value"`, with no '"' in a value, and the style attributes of an element
// written as one.
namespace vantrel::writtentag {

// Whether the element `name` (lower case) is one of `names`.
template <std::size_t N>
bool isOneOf(std::string_view name, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Calls `each(value)` for every attribute `name` of the start tag `tag`.
template <typename Each>
void forEachAttribute(std::string_view tag, std::string_view name, Each each) {
    for (std::size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
        const std::size_t value = at + name.size() + 2;
        if (tag[at - 1] != ' ' || tag.substr(at + name.size(), 2) != "=\"") continue;
        each(tag.substr(value, std::min(tag.find('"', value), tag.size()) - value));
    }
}

// The first attribute `name`: the one the layout matches selectors against, and the only style.
inline std::string_view attributeOf(std::string_view tag, std::string_view name) {
    std::optional<std::string_view> first;
    forEachAttribute(tag, name, [&](std::string_view value) {
        if (!first) first = value;
    });
    return first.value_or(std::string_view());
}

// Whether `text` is `lower` (lower case) in any case, or holds it.
inline bool equalsIgnoringCase(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() && std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}
inline bool containsIgnoringCase(std::string_view text, std::string_view lower) {
    for (std::size_t at = 0; at + lower.size() <= text.size(); ++at)
        if (equalsIgnoringCase(text.substr(at, lower.size()), lower)) return true;
    return false;
}

}  // namespace vantrel::writtentag
