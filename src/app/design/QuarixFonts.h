#pragma once

#include <optional>
#include <ostream>
#include <vector>

#include <QString>
#include <QStringList>

namespace vantrel {

// The three text families of the design, plus the icon font that stands in for system symbols.
enum class QuarixFamily { interTight, inter, jetBrainsMono };

// One font file that the application registers at start: "<folder>/<file>" below a font root.
struct QuarixFontFile {
    QString folder;
    QString file;

    QString relativePath() const { return folder + QLatin1Char('/') + file; }
};

// Every face the application ships, in registration order: Inter Tight, Inter, JetBrains Mono, then
// the icon font. One static file per weight: a variable font would load as a single regular face.
// Only the faces the screens set text in are shipped; each one costs start-up time and memory.
const std::vector<QuarixFontFile>& quarixFontFiles();

// The weights (100 … 900) of a family whose own face ships, as QuarixFontName names it.
const std::vector<int>& quarixShippedWeights(QuarixFamily family);

// The family names that QML asks for.
QString quarixFamilyName(QuarixFamily family);
inline const QString quarixIconFamilyName = QStringLiteral("Material Icons");

// The first root (in order) that holds `relativePath` as an existing file, joined to it; absent
// when none does. Roots may be Qt resource paths (":/…") or folders.
std::optional<QString> quarixAppResourceURL(const QString& relativePath, const QStringList& roots);

// Where the fonts are looked for: the executable's own Qt resources first, then the fonts folder of
// the resources that ship beside it.
QStringList quarixDefaultFontRoots();

// Registers every file of quarixFontFiles() for this process. A file that no root holds, or that
// the font database refuses, prints one "[quarix] …" line to `log` and the next file is tried;
// nothing reaches the caller.
void registerQuarixFonts(const QStringList& roots, std::ostream& log);
void registerQuarixFonts();

// The face that text of a family and a weight is set in, by its face name ("Inter-Medium").
// `weight` is a QFont weight (100 … 900); a weight that is none of the nine named ones gets the
// regular face.
namespace QuarixFontName {
QString inter(int weight);
QString interTight(int weight);
QString jetBrainsMono(int weight);
QString faceName(QuarixFamily family, int weight);
// The face's style as the font database names it: the part after the "-" ("Medium").
QString styleName(QuarixFamily family, int weight);
// The weight of that face, which is what QML sets so that the face, not a neighbour, is chosen:
// JetBrains Mono semibold is set bold, ultra-light is set thin.
int faceWeight(QuarixFamily family, int weight);
}  // namespace QuarixFontName

}  // namespace vantrel
