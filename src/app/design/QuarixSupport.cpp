/*
 * Gives QML the font family names, icon text and face weights by forwarding to the font and glyph
 * helpers, holding no state of its own.
 */
#include "app/design/QuarixSupport.h"

#include "app/design/QuarixFonts.h"
#include "app/design/QuarixGlyphs.h"

namespace vantrel {

QString QuarixSupport::interTightFamily() const { return quarixFamilyName(QuarixFamily::interTight); }
QString QuarixSupport::interFamily() const { return quarixFamilyName(QuarixFamily::inter); }
QString QuarixSupport::monoFamily() const { return quarixFamilyName(QuarixFamily::jetBrainsMono); }
QString QuarixSupport::iconFamily() const { return quarixIconFamilyName; }

QString QuarixSupport::glyph(const QString& symbolName) const { return QuarixGlyphs::glyph(symbolName); }

int QuarixSupport::faceWeight(const QString& family, int weight) const {
    // Recovers the enum value from the name by exact comparison, so callers should pass a string
    // the family getters return.
    for (QuarixFamily candidate : {QuarixFamily::interTight, QuarixFamily::inter, QuarixFamily::jetBrainsMono}) {
        if (family == quarixFamilyName(candidate)) return QuarixFontName::faceWeight(candidate, weight);
    }
    // Any other family keeps the requested weight.
    return weight;
}

}  // namespace vantrel
