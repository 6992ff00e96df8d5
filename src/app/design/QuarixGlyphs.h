#pragma once

#include <ostream>
#include <string_view>
#include <vector>

#include <QString>

namespace vantrel {

// The screens name their icons with the system symbol names of the original design ("doc.text",
// "chevron.right"); on Linux each is drawn from the Material Icons font. This table is the one place
// that maps them.
struct QuarixGlyph {
    std::string_view symbolName;
    std::string_view materialName;
    char32_t codepoint;
};

namespace QuarixGlyphs {

const std::vector<QuarixGlyph>& table();

// The icon font's "help_outline", drawn for names the table does not know.
inline constexpr char32_t fallbackCodepoint = 0xE8FD;

// The text (one code point) that draws `symbolName` in the icon font. An unknown name draws the
// fallback and prints one "[quarix] no glyph for system symbol: <name>" line to `log`.
QString glyph(const QString& symbolName, std::ostream& log);
QString glyph(const QString& symbolName);

}  // namespace QuarixGlyphs

}  // namespace vantrel
