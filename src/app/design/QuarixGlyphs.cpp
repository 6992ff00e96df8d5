/*
 * Translates system symbol names into one-character strings for the icon font, by a linear search
 * of a fixed table. A name the table does not hold is logged and replaced by a fallback glyph, so
 * a caller always gets something to draw.
 */
#include "app/design/QuarixGlyphs.h"

#include <iostream>

namespace vantrel::QuarixGlyphs {

// Built on the first call and kept for the life of the process, so the reference stays valid. Each
// row holds the symbol name used as the key, the icon's name in the font and its code point.
// Lookup stops at the first match, so a second row with the same symbol name would never be
// reached.
const std::vector<QuarixGlyph>& table() {
    // Code points of the Material Icons font (fonts-material-design-icons-iconfont).
    static const std::vector<QuarixGlyph> glyphs{
        {"house", "home", 0xE88A},
        {"square.grid.2x2", "grid_view", 0xE9B0},
        {"chart.bar.doc.horizontal", "assessment", 0xE85C},
        {"slider.horizontal.3", "tune", 0xE429},
        {"bolt.fill", "bolt", 0xEA0B},
        {"clock.arrow.trianglehead.counterclockwise.rotate.90", "history", 0xE889},
        {"dollarsign.circle", "monetization_on", 0xE263},
        {"shippingbox", "inventory_2", 0xE1A1},
        {"doc.text", "description", 0xE873},
        {"terminal", "terminal", 0xEB8E},
        {"chevron.left.forwardslash.chevron.right", "code", 0xE86F},
        {"tray.full", "all_inbox", 0xE97F},
        {"tray", "inbox", 0xE156},
        {"square.and.pencil", "edit_note", 0xE745},
        {"folder", "folder", 0xE2C7},
        {"folder.badge.plus", "create_new_folder", 0xE2CC},
        {"folder.badge.gearshape", "folder_special", 0xE617},
        {"doc.badge.plus", "note_add", 0xE89C},
        {"doc", "insert_drive_file", 0xE24D},
        {"doc.text.magnifyingglass", "find_in_page", 0xE880},
        {"network", "language", 0xE894},
        {"checkmark", "check", 0xE5CA},
        {"checkmark.circle", "check_circle_outline", 0xE92D},
        {"checkmark.circle.fill", "check_circle", 0xE86C},
        {"circle", "radio_button_unchecked", 0xE836},
        {"checkmark.seal", "verified", 0xEF76},
        {"xmark", "close", 0xE5CD},
        {"chevron.right", "chevron_right", 0xE5CC},
        {"chevron.down", "expand_more", 0xE5CF},
        {"arrow.up", "arrow_upward", 0xE5D8},
        {"arrow.down", "arrow_downward", 0xE5DB},
        {"repeat", "repeat", 0xE040},
        {"ellipsis", "more_horiz", 0xE5D3},
        {"exclamationmark.triangle.fill", "warning", 0xE002},
        {"exclamationmark.circle", "error_outline", 0xE001},
        {"brain.head.profile", "psychology", 0xEA4A},
        {"curlybraces", "data_object", 0xEAD3},
        {"person.crop.circle.badge.checkmark", "how_to_reg", 0xE174},
        {"square.and.arrow.down", "download", 0xF090},
        {"calendar", "calendar_today", 0xE935},
        {"calendar.badge.clock", "event", 0xE878},
        {"clock.badge.checkmark", "schedule", 0xE8B5},
        {"chart.line.uptrend.xyaxis", "trending_up", 0xE8E5},
        {"chart.bar", "bar_chart", 0xE26B},
        {"gauge.with.dots.needle.67percent", "speed", 0xE9E4},
        {"bolt.heart", "monitor_heart", 0xEAA2},
        {"hourglass", "hourglass_empty", 0xE88B},
        {"timer", "timer", 0xE425},
        {"banknote", "payments", 0xEF63},
    };
    return glyphs;
}

// The whole name has to match, case included: "tray" and "tray.full" are separate rows, and
// neither stands in for the other. "xmark" gives the single character U+E5CD.
QString glyph(const QString& symbolName, std::ostream& log) {
    const std::string name = symbolName.toStdString();
    for (const QuarixGlyph& entry : table()) {
        // Draws on the code point alone; the icon's name plays no part in the result.
        if (entry.symbolName == name) return QString::fromUcs4(&entry.codepoint, 1);
    }
    // Nothing remembers which names were reported, so an unknown symbol writes a line each time it
    // is asked for.
    log << "[quarix] no glyph for system symbol: " << name << std::endl;
    return QString::fromUcs4(&fallbackCodepoint, 1);
}

QString glyph(const QString& symbolName) { return glyph(symbolName, std::cout); }

}  // namespace vantrel::QuarixGlyphs
