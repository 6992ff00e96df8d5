/*
 * Checks how font weights map to face names, how font files are found and registered, and how
 * symbol names become icon glyphs. Registration and glyph lookup write their complaints to a
 * stream the caller passes in, which the tests read back line by line. Failures are provoked with
 * temporary folders, while the real fonts come from Qt resources under kResourceRoot. Registered
 * fonts stay in a database the whole process shares, so the test that registers the real ones
 * first asserts that their families are absent; registering them in an earlier test of the same
 * process would break it.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <QFontDatabase>
#include <QFontInfo>
#include <QRawFont>
#include <QResource>

#include "app/design/QuarixFonts.h"
#include "app/design/QuarixGlyphs.h"
#include "support/TempDir.h"

namespace vantrel {
namespace {

using testing::TempDir;
using testing::writeFile;

const QString kResourceRoot = QStringLiteral(":/vantrel/fonts");

// getline drops the line ends and adds no empty entry after a final one, so the size of the result
// is the number of messages printed.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) result.push_back(line);
    return result;
}

TEST(QuarixFontName, NamesTheFaceForEachWeight) {
    struct Row {
        int weight;
        const char* inter;
        const char* interTight;
        const char* mono;
    };
    // Where two weights share a face the rows show which one wins: ExtraLight takes Thin in all
    // three families, and the mono family uses Bold for DemiBold and ExtraBold for Black. A weight
    // without a name takes Regular, not its nearest neighbour: 0 does not become Thin. The mono
    // Regular is the one name without "Roman".
    const std::vector<Row> rows = {
        {QFont::ExtraLight, "Inter-Thin", "InterTight-Thin", "JetBrainsMonoRoman-Thin"},  // ultra-light
        {QFont::Thin, "Inter-Thin", "InterTight-Thin", "JetBrainsMonoRoman-Thin"},
        {QFont::Light, "Inter-Light", "InterTight-Light", "JetBrainsMonoRoman-Light"},
        {QFont::Normal, "Inter-Regular", "InterTight-Regular", "JetBrainsMono-Regular"},
        {QFont::Medium, "Inter-Medium", "InterTight-Medium", "JetBrainsMonoRoman-Medium"},
        {QFont::DemiBold, "Inter-SemiBold", "InterTight-SemiBold", "JetBrainsMonoRoman-Bold"},
        {QFont::Bold, "Inter-Bold", "InterTight-Bold", "JetBrainsMonoRoman-Bold"},
        {QFont::ExtraBold, "Inter-ExtraBold", "InterTight-ExtraBold", "JetBrainsMonoRoman-ExtraBold"},
        {QFont::Black, "Inter-Black", "InterTight-Black", "JetBrainsMonoRoman-ExtraBold"},
        {450, "Inter-Regular", "InterTight-Regular", "JetBrainsMono-Regular"},  // no named weight
        {0, "Inter-Regular", "InterTight-Regular", "JetBrainsMono-Regular"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(QuarixFontName::inter(row.weight), QLatin1String(row.inter)) << row.weight;
        EXPECT_EQ(QuarixFontName::interTight(row.weight), QLatin1String(row.interTight)) << row.weight;
        EXPECT_EQ(QuarixFontName::jetBrainsMono(row.weight), QLatin1String(row.mono)) << row.weight;
    }
    EXPECT_EQ(QuarixFontName::styleName(QuarixFamily::inter, QFont::Medium), "Medium");
    // faceWeight must agree with the names above: the mono face for DemiBold is called Bold, so
    // its weight is Bold too.
    EXPECT_EQ(QuarixFontName::faceWeight(QuarixFamily::jetBrainsMono, QFont::DemiBold), QFont::Bold);
    EXPECT_EQ(QuarixFontName::faceWeight(QuarixFamily::interTight, QFont::ExtraLight), QFont::Thin);
}

TEST(QuarixFonts, EveryFileIsLookedForAndEachMissingOneIsReportedInOrder) {
    TempDir empty;
    std::ostringstream log;
    registerQuarixFonts({QString::fromStdString(empty.path().string())}, log);

    const auto printed = lines(log.str());
    // Stops the test on a wrong count, since the loop below indexes quarixFontFiles() by printed
    // line and front() and back() need at least one.
    ASSERT_EQ(printed.size(), quarixFontFiles().size());
    for (std::size_t i = 0; i < printed.size(); ++i)
        EXPECT_EQ(printed[i], "[quarix] font not found in bundle: " + quarixFontFiles()[i].file.toStdString());
    EXPECT_EQ(printed.front(), "[quarix] font not found in bundle: InterTight_400Regular.ttf");
    EXPECT_EQ(printed.back(), "[quarix] font not found in bundle: MaterialIcons-Regular.ttf");
}

TEST(QuarixFonts, AFileTheDatabaseRefusesIsReportedAndTheNextOnesAreStillTried) {
    TempDir root;
    // Lies where the first file of the list is looked for, so the refusal must come out as the
    // first line and the missing second file as the next.
    writeFile(root / "InterTight/InterTight_400Regular.ttf", "not a font");
    std::ostringstream log;
    registerQuarixFonts({QString::fromStdString(root.path().string())}, log);

    const auto printed = lines(log.str());
    ASSERT_EQ(printed.size(), quarixFontFiles().size()) << log.str();
    // Searching backwards from position 0 can match only at the start, so this compares the
    // beginning of the line and leaves open the reason after the colon.
    EXPECT_EQ(printed[0].rfind("[quarix] font registration failed for InterTight_400Regular.ttf: ", 0), 0U) << printed[0];
    EXPECT_EQ(printed[1], "[quarix] font not found in bundle: InterTight_500Medium.ttf");
}

TEST(QuarixFonts, TheExecutablesResourcesWinOverTheResourcesFolder) {
    TempDir folder;
    const QString folderRoot = QString::fromStdString(folder.path().string());
    // This path exists in both roots, so the answer shows which root is asked first; the next file
    // exists only in the folder and shows that the search goes on to the second root.
    writeFile(folder / "Inter/Inter-Medium.otf", "copy");
    writeFile(folder / "Extra/Only-Here.ttf", "copy");

    EXPECT_EQ(quarixAppResourceURL("Inter/Inter-Medium.otf", {kResourceRoot, folderRoot}),
              kResourceRoot + "/Inter/Inter-Medium.otf");
    EXPECT_EQ(quarixAppResourceURL("Extra/Only-Here.ttf", {kResourceRoot, folderRoot}), folderRoot + "/Extra/Only-Here.ttf");
    EXPECT_EQ(quarixAppResourceURL("Extra/Missing.ttf", {kResourceRoot, folderRoot}), std::nullopt);
    EXPECT_EQ(quarixAppResourceURL("Inter", {kResourceRoot}), std::nullopt);  // a folder is no file
}

TEST(QuarixFonts, RegisteredFacesAnswerEveryFamilyAndWeight) {
    // The private fontconfig knows none of the families: what resolves below was registered here.
    const QStringList before = QFontDatabase::families();
    for (QuarixFamily family : {QuarixFamily::interTight, QuarixFamily::inter, QuarixFamily::jetBrainsMono})
        ASSERT_FALSE(before.contains(quarixFamilyName(family))) << quarixFamilyName(family).toStdString();

    std::ostringstream log;
    registerQuarixFonts({kResourceRoot}, log);
    // An empty log means that every file was found and accepted, as both kinds of failure print a
    // line.
    EXPECT_EQ(log.str(), "");

    for (QuarixFamily family : {QuarixFamily::interTight, QuarixFamily::inter, QuarixFamily::jetBrainsMono}) {
        for (int weight : quarixShippedWeights(family)) {
            QFont font(quarixFamilyName(family));
            // Asks for the weight of the face that stands in for this one, to match the style name
            // expected below. With the plain weight, Qt's own matching would choose the face
            // wherever the family has none of that weight.
            font.setWeight(static_cast<QFont::Weight>(QuarixFontName::faceWeight(family, weight)));
            const QFontInfo info(font);
            // QFontInfo describes the font Qt really found, not the one asked for, so a substitute
            // would show up here under its own family name.
            EXPECT_EQ(info.family(), quarixFamilyName(family)) << weight;
            // The OpenType files spell some styles with a space ("Semi Bold").
            EXPECT_EQ(info.styleName().remove(QLatin1Char(' ')), QuarixFontName::styleName(family, weight))
                << quarixFamilyName(family).toStdString() << " " << weight;
        }
    }
    QFont medium(QStringLiteral("Inter"));
    medium.setWeight(QFont::Medium);
    EXPECT_EQ(QFontInfo(medium).styleName(), "Medium");
    EXPECT_TRUE(QFontDatabase::families().contains(quarixIconFamilyName));
    // Stored uncompressed, the faces are read where they lie instead of copied at registration.
    for (const QuarixFontFile& file : quarixFontFiles())
        EXPECT_EQ(QResource(kResourceRoot + "/" + file.relativePath()).compressionAlgorithm(), QResource::NoCompression)
            << file.file.toStdString();
}

TEST(QuarixGlyphs, EveryMappedSymbolIsInTheIconFont) {
    // QRawFont reads the file directly, so this test needs no registered fonts and no other test
    // to run before it.
    const QRawFont icons(kResourceRoot + "/MaterialIcons/MaterialIcons-Regular.ttf", 24);
    ASSERT_TRUE(icons.isValid());
    for (const QuarixGlyph& glyph : QuarixGlyphs::table()) {
        EXPECT_TRUE(icons.supportsCharacter(glyph.codepoint)) << glyph.symbolName << " → " << glyph.materialName;
        std::ostringstream log;
        const QString text = QuarixGlyphs::glyph(QString::fromLatin1(glyph.symbolName.data(), glyph.symbolName.size()), log);
        // Compares whole code points: one above U+FFFF takes two QChars in the text but is a
        // single entry here.
        EXPECT_EQ(text.toUcs4(), QList<uint>{glyph.codepoint});
        EXPECT_EQ(log.str(), "");
    }
    // An unknown symbol is drawn with this code point, so the icon font must have it as well.
    EXPECT_TRUE(icons.supportsCharacter(QuarixGlyphs::fallbackCodepoint));
}

TEST(QuarixGlyphs, AnUnknownSymbolDrawsTheFallbackAndSaysSo) {
    std::ostringstream log;
    EXPECT_EQ(QuarixGlyphs::glyph("no.such.symbol", log).toUcs4(), QList<uint>{QuarixGlyphs::fallbackCodepoint});
    // Comparing the whole log, line end included, also proves that one lookup prints one message.
    EXPECT_EQ(log.str(), "[quarix] no glyph for system symbol: no.such.symbol\n");
}

}  // namespace
}  // namespace vantrel
