/*
 * Registers the shipped font files with Qt and answers which face a family and weight are drawn
 * in. Registration first adjusts the process's fontconfig configuration, then takes each listed
 * file, looks for it under the roots in order and hands the first match to the font database; a
 * failure is logged and the loop goes on. The naming functions are separate from that path: they
 * read constant tables only, going from weight to face name, from face name to style, and from
 * style back to a weight, so they give the same answers whether or not registration has run.
 */
#include "app/design/QuarixFonts.h"

#include <array>
#include <iostream>
#include <string>
#include <utility>

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QResource>

#include <fontconfig/fontconfig.h>

#include "core/base/AppSupportPaths.h"

namespace vantrel {

namespace {

// The nine named weights in the order they are compared, with the face each family uses for them.
struct FaceRow {
    int weight;
    const char* inter;
    const char* interTight;
    const char* jetBrainsMono;
};

// Weights are matched by value, so the order does not change which row is found, but faceName()
// takes index 3 as its fallback, so the 400 row must stay fourth. Each name needs a "-" before its
// style, because styleName() cuts there.
constexpr std::array<FaceRow, 9> kFaceRows{{
    {200, "Inter-Thin", "InterTight-Thin", "JetBrainsMonoRoman-Thin"},  // ultra-light
    {100, "Inter-Thin", "InterTight-Thin", "JetBrainsMonoRoman-Thin"},
    {300, "Inter-Light", "InterTight-Light", "JetBrainsMonoRoman-Light"},
    {400, "Inter-Regular", "InterTight-Regular", "JetBrainsMono-Regular"},
    {500, "Inter-Medium", "InterTight-Medium", "JetBrainsMonoRoman-Medium"},
    {600, "Inter-SemiBold", "InterTight-SemiBold", "JetBrainsMonoRoman-Bold"},
    {700, "Inter-Bold", "InterTight-Bold", "JetBrainsMonoRoman-Bold"},
    {800, "Inter-ExtraBold", "InterTight-ExtraBold", "JetBrainsMonoRoman-ExtraBold"},
    {900, "Inter-Black", "InterTight-Black", "JetBrainsMonoRoman-ExtraBold"},
}};

// The way back from a style to a weight, used by faceWeight(). Every style that occurs in
// kFaceRows has an entry here; a new style added there needs one too, or it is reported as 400.
constexpr std::array<std::pair<const char*, int>, 8> kStyleWeights{{
    {"Thin", 100},
    {"Light", 300},
    {"Regular", 400},
    {"Medium", 500},
    {"SemiBold", 600},
    {"Bold", 700},
    {"ExtraBold", 800},
    {"Black", 900},
}};

const char* faceFor(const FaceRow& row, QuarixFamily family) {
    switch (family) {
    case QuarixFamily::inter: return row.inter;
    case QuarixFamily::interTight: return row.interTight;
    case QuarixFamily::jetBrainsMono: return row.jetBrainsMono;
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new family is left out.
    return row.inter;
}

}  // namespace

const std::vector<QuarixFontFile>& quarixFontFiles() {
    static const std::vector<QuarixFontFile> files = [] {
        std::vector<QuarixFontFile> list;
        // The weight is part of these file names: "400Regular" gives "InterTight_400Regular.ttf".
        // The other families put only the style after a hyphen.
        for (const char* face : {"400Regular", "500Medium", "600SemiBold", "700Bold"})
            list.push_back({QStringLiteral("InterTight"), QStringLiteral("InterTight_%1.ttf").arg(QLatin1String(face))});
        for (const char* face : {"Regular", "Medium", "SemiBold"})
            list.push_back({QStringLiteral("Inter"), QStringLiteral("Inter-%1.otf").arg(QLatin1String(face))});
        for (const char* face : {"Regular", "Medium", "Bold"})
            list.push_back({QStringLiteral("JetBrainsMono"), QStringLiteral("JetBrainsMono-%1.ttf").arg(QLatin1String(face))});
        list.push_back({QStringLiteral("MaterialIcons"), QStringLiteral("MaterialIcons-Regular.ttf")});
        return list;
    }();
    return files;
}

// The lists are static, so the returned reference stays valid after the call. They are kept by
// hand beside quarixFontFiles(), and a change to the shipped files has to be carried over here.
const std::vector<int>& quarixShippedWeights(QuarixFamily family) {
    static const std::vector<int> interTight{400, 500, 600, 700};
    static const std::vector<int> inter{400, 500, 600};
    // JetBrains Mono semibold is drawn in its bold face.
    static const std::vector<int> mono{400, 500, 600, 700};
    switch (family) {
    case QuarixFamily::interTight: return interTight;
    case QuarixFamily::inter: return inter;
    case QuarixFamily::jetBrainsMono: return mono;
    }
    return inter;
}

QString quarixFamilyName(QuarixFamily family) {
    switch (family) {
    case QuarixFamily::interTight: return QStringLiteral("Inter Tight");
    case QuarixFamily::inter: return QStringLiteral("Inter");
    case QuarixFamily::jetBrainsMono: return QStringLiteral("JetBrains Mono");
    }
    return QStringLiteral("Inter");
}

std::optional<QString> quarixAppResourceURL(const QString& relativePath, const QStringList& roots) {
    for (const QString& root : roots) {
        // QFileInfo also understands resource paths, so ":/vantrel/fonts" and a folder on disk
        // take the same route. A directory of that name does not count as a match.
        const QString candidate = root + QLatin1Char('/') + relativePath;
        if (QFileInfo(candidate).isFile()) return candidate;
    }
    return std::nullopt;
}

QStringList quarixDefaultFontRoots() {
    QStringList roots{QStringLiteral(":/vantrel/fonts")};
    // Without a resources directory the embedded root is the only one searched.
    if (const auto folder = VantrelResources::bundle().resourcesDirectory)
        roots.append(QString::fromStdString((*folder / "fonts").string()));
    return roots;
}

namespace {

// Registers one file. A font compiled into the executable uncompressed is handed over where it
// lies: the font database reads it in place instead of copying it onto the heap.
int addFont(const QString& location) {
    if (location.startsWith(QLatin1Char(':'))) {
        const QResource resource(location);
        // Only uncompressed data can be used in place, since fromRawData() wraps the bytes without
        // copying them and they must outlive the font's use. Compressed resources and plain files
        // go through addApplicationFont() below, which reads them by path.
        if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression)
            return QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
                reinterpret_cast<const char*>(resource.data()), static_cast<qsizetype>(resource.size())));
    }
    return QFontDatabase::addApplicationFont(location);
}

// Hides the system's copies of the families shipped here (a distribution package of Inter, say)
// from this process. Left visible, the font database picks some faces from the system files, which
// are then read beside the embedded ones. Faces registered by the application are not affected: the
// rule applies to the fonts that fontconfig scans. Done once, before the first face is registered,
// since a new configuration starts without the application's faces.
void hideSystemCopiesOfShippedFamilies(std::ostream& log) {
    static bool done = false;
    if (done) return;
    // Set before the work starts, so a failed attempt is not repeated by a later registration.
    done = true;

    std::string rule = "<?xml version=\"1.0\"?><fontconfig><selectfont><rejectfont>";
    // The names go into the XML unescaped, so a family name must not contain characters such as
    // "&" or "<".
    for (const QString& family : {quarixFamilyName(QuarixFamily::interTight), quarixFamilyName(QuarixFamily::inter),
                                  quarixFamilyName(QuarixFamily::jetBrainsMono), quarixIconFamilyName})
        rule += "<pattern><patelt name=\"family\"><string>" + family.toStdString() + "</string></patelt></pattern>";
    rule += "</rejectfont></selectfont></fontconfig>";

    // Loads the configuration files without scanning for fonts yet, which leaves room to add the
    // rule before the scan.
    FcConfig* config = FcInitLoadConfig();
    if (!config) {
        log << "[quarix] the system font configuration could not be loaded; system copies of the fonts stay visible"
            << std::endl;
        return;
    }
    // The order matters: the rule has to be in the configuration before the fonts are built,
    // because rejection is applied as they are scanned. The configuration becomes current last, so
    // if an earlier step fails the && stops there and the previous one stays in force.
    const bool ready = FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(rule.c_str()), FcTrue) &&
                       FcConfigBuildFonts(config) && FcConfigSetCurrent(config);
    // The current configuration holds its own reference.
    FcConfigDestroy(config);
    if (!ready) log << "[quarix] the system copies of the fonts could not be hidden; they stay visible" << std::endl;
}

}  // namespace

void registerQuarixFonts(const QStringList& roots, std::ostream& log) {
    // Has to come before the loop, or the switch of configuration would drop the faces already
    // added.
    hideSystemCopiesOfShippedFamilies(log);
    for (const QuarixFontFile& font : quarixFontFiles()) {
        const auto location = quarixAppResourceURL(font.relativePath(), roots);
        if (!location) {
            log << "[quarix] font not found in bundle: " << font.file.toStdString() << std::endl;
            continue;
        }
        // The font database returns an id of zero or more on success and -1 on failure.
        if (addFont(*location) < 0) {
            log << "[quarix] font registration failed for " << font.file.toStdString()
                << ": the font database could not read " << location->toStdString() << std::endl;
        }
    }
}

void registerQuarixFonts() { registerQuarixFonts(quarixDefaultFontRoots(), std::cout); }

namespace QuarixFontName {

QString faceName(QuarixFamily family, int weight) {
    // Only exact weights match: 450 is not rounded to a neighbour but falls through to the regular
    // face.
    for (const FaceRow& row : kFaceRows) {
        if (row.weight == weight) return QString::fromLatin1(faceFor(row, family));
    }
    return QString::fromLatin1(faceFor(kFaceRows[3], family));
}

QString inter(int weight) { return faceName(QuarixFamily::inter, weight); }
QString interTight(int weight) { return faceName(QuarixFamily::interTight, weight); }
QString jetBrainsMono(int weight) { return faceName(QuarixFamily::jetBrainsMono, weight); }

QString styleName(QuarixFamily family, int weight) {
    const QString face = faceName(family, weight);
    // "JetBrainsMonoRoman-Bold" gives "Bold". Without a hyphen indexOf() returns -1, and the whole
    // name would come back.
    return face.mid(face.indexOf(QLatin1Char('-')) + 1);
}

// Goes through the face name rather than returning the weight asked for, so weights that share a
// face give one result. For JetBrains Mono, 900 leads to "JetBrainsMonoRoman-ExtraBold", then
// "ExtraBold", then 800.
int faceWeight(QuarixFamily family, int weight) {
    const QString style = styleName(family, weight);
    for (const auto& [name, styleWeight] : kStyleWeights) {
        if (style == QLatin1String(name)) return styleWeight;
    }
    return 400;
}

}  // namespace QuarixFontName

}  // namespace vantrel
