#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/yaml/YamlNode.h"

// How a YAML scalar reads as null, boolean, integer or double. Every integer, boolean and text
// field of every document, and every workflow value, is read by these rules: a field asks for the
// kind it holds, so a version written 1.10 stays the text 1.10 in a text field.
namespace vantrel::YamlScalar {

// Rules on the text of a plain scalar.
bool isNullText(std::string_view text) noexcept;
std::optional<bool> boolFromText(std::string_view text) noexcept;
// Underscores are ignored; "0x", "0o", "0b" and a leading "0" choose bases 16, 8, 2 and 8;
// colons give base 60 (1:30 is 90). Nothing outside the signed 64-bit range is an integer.
std::optional<std::int64_t> intFromText(std::string_view text);
// ".inf", ".nan" and their spellings, base 60 with colons, else a C-locale decimal number.
std::optional<double> doubleFromText(std::string_view text);

// Rules on nodes: they also look at how the scalar was written.
bool isNull(const YamlNode& node) noexcept;                  // plain scalars only
std::optional<bool> toBool(const YamlNode& node) noexcept;   // neither quoted, block nor !!str
std::optional<std::int64_t> toInt(const YamlNode& node);     // plain scalars only
std::optional<double> toDouble(const YamlNode& node);        // plain scalars only

}  // namespace vantrel::YamlScalar
