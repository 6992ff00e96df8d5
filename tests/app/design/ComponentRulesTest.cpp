/*
 * Feeds ComponentRules functions plain values and compares what comes back: split texts, a column
 * count, tones, warning flags and captions. Most tests walk a table of inputs and expected results
 * and print the input when a row fails, so the log names the row. The tables hold near misses next
 * to the matches, such as another letter case or a trailing space, because some rules compare
 * exact words and others ignore case. One test changes state the whole process shares, the default
 * QLocale, and puts it back at its end.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <QString>

#include "app/design/ComponentRules.h"

namespace vantrel {
namespace {

using ComponentRules::StatusTone;

TEST(ComponentRulesTest, AStatValueSplitsOffOnlyALeadingCurrencySign) {
    struct Case {
        QString value;
        QString prefix;
        QString number;
    };
    // The sign and the mark are two QChars but one character to a reader, so a split that looked
    // at the first QChar alone would take the "$" off here.
    const QString dollarWithMark = QStringLiteral("$\u0301") + "5";
    for (const Case& c : {
             Case{"$12.40", "$", "12.40"},
             Case{QStringLiteral("\u20AC5"), QStringLiteral("\u20AC"), "5"},
             Case{QStringLiteral("\u00A33"), QStringLiteral("\u00A3"), "3"},
             Case{QStringLiteral("\u00A5300"), QStringLiteral("\u00A5"), "300"},
             Case{QStringLiteral("\u20A91000"), QStringLiteral("\u20A9"), "1000"},
             Case{"-$5", "", "-$5"},
             Case{" $5", "", " $5"},
             Case{"$", "$", ""},
             Case{"", "", ""},
             Case{"28.4s", "", "28.4s"},
             Case{"94%", "", "94%"},
             Case{QStringLiteral("\u2014"), "", QStringLiteral("\u2014")},
             // A combining mark makes the sign part of another character, which is no currency sign.
             Case{dollarWithMark, "", dollarWithMark},
         }) {
        // In every row prefix and number joined give the value back, so nothing is trimmed: " $5"
        // keeps its space, and since the sign is not first there the prefix stays empty.
        const auto parts = ComponentRules::splitStatValue(c.value);
        EXPECT_EQ(parts.prefix, c.prefix) << c.value.toStdString();
        EXPECT_EQ(parts.number, c.number) << c.value.toStdString();
    }
}

TEST(ComponentRulesTest, TheStatsGridFitsColumnsOfAtLeast170With12Between) {
    // n columns need 170n + 12(n - 1): two need 352, three 534 and four 716. One less drops a
    // column, so 351 gives 1 and 715 gives 3. A width too small for even one column, zero and
    // negative included, still gives 1.
    const std::pair<double, int> cases[] = {{0, 1},   {-40, 1}, {169, 1}, {170, 1}, {351, 1},
                                            {352, 2}, {533, 2}, {534, 3}, {716, 4}, {715, 3}};
    for (const auto& [width, columns] : cases) {
        EXPECT_EQ(ComponentRules::statsGridColumns(width), columns) << width;
    }
}

TEST(ComponentRulesTest, BadgeTonesComeFromExactWords) {
    // The whole text must match, letter case and spaces too: "success" and "Success " both fall to
    // muted, the tone of any word here that has no tone of its own, the empty text included.
    const std::pair<const char*, StatusTone> cases[] = {
        {"Success", StatusTone::success},
        {"success", StatusTone::muted},
        {"Ready", StatusTone::success},
        {"Installed", StatusTone::success},
        {"Runtime installed", StatusTone::success},
        {"Dependencies installed", StatusTone::success},
        {"Connected", StatusTone::success},
        {"Engine ready", StatusTone::success},
        {"Service running", StatusTone::success},
        {"Model downloaded", StatusTone::success},
        {"Rejected", StatusTone::warning},
        {"Partial", StatusTone::warning},
        {"Runtime missing", StatusTone::warning},
        {"Dependencies missing", StatusTone::warning},
        {"Failed", StatusTone::danger},
        {"Unreachable", StatusTone::danger},
        {"Success ", StatusTone::muted},
        {"Pick on run", StatusTone::muted},
        {"Custom", StatusTone::muted},
        {"", StatusTone::muted},
    };
    for (const auto& [status, tone] : cases) {
        EXPECT_EQ(ComponentRules::statusBadgeTone(QString::fromUtf8(status)), tone) << status;
    }
}

TEST(ComponentRulesTest, SettingStatusesWarnOnNotSetInvalidAndMustBe) {
    // "Not set" counts only in this spelling, while "invalid" and "must be" count in any letter
    // case and anywhere in the text, as "Key is InVaLiD" shows.
    const std::pair<const char*, bool> cases[] = {
        {"Not set", true},
        {"not set", false},
        {"Cron must be 5 fields: minute hour day month weekday", true},
        {"MUST BE a number", true},
        {"invalid", true},
        {"INVALID", true},
        {"Key is InVaLiD", true},
        {"Custom", false},
        {"Using bundle default", false},
        {"Connected", false},
        {"", false},
    };
    const QLocale before;
    // Turkish pairs "I" with a dotless "ı", so lower-casing "INVALID" by the default locale would
    // no longer give "invalid". Running every row under both locales shows that the answer does
    // not depend on the user's language.
    for (const QLocale& locale : {QLocale(QLocale::English), QLocale(QLocale::Turkish, QLocale::Turkey)}) {
        QLocale::setDefault(locale);
        for (const auto& [status, warns] : cases) {
            EXPECT_EQ(ComponentRules::settingStatusWarns(QString::fromUtf8(status)), warns)
                << status << " in " << locale.name().toStdString();
        }
    }
    // EXPECT lets the test run on after a failed row, so the old locale comes back in that case
    // too. An ASSERT in the loop above would return early and leave Turkish set for later tests.
    QLocale::setDefault(before);
}

TEST(ComponentRulesTest, FolderStatusesWarnOnlyWhenNotFoundOrNotSet) {
    // Narrower than settingStatusWarns: "Invalid" does not warn here, and "not found" in lower
    // case does not either.
    const std::pair<const char*, bool> cases[] = {{"Not found", true}, {"Not set", true},      {"not found", false},
                                                  {"Custom", false},   {"App Managed", false}, {"Pick on run", false},
                                                  {"Invalid", false}};
    for (const auto& [status, warns] : cases) {
        EXPECT_EQ(ComponentRules::folderSettingStatusWarns(QString::fromUtf8(status)), warns) << status;
    }
}

TEST(ComponentRulesTest, FolderKindsHaveTheirTitlesSymbolsAndPickerTexts) {
    using Display = ComponentRules::FolderKindDisplay;
    // Also the expected answer for a kind that is not known: the last check passes "something
    // else" and must get the input folder's texts.
    const Display input{"Input Folder", "folder.badge.plus", "folder", "Pick a folder in the file chooser",
                        "Pick a folder"};
    EXPECT_EQ(ComponentRules::folderKindDisplay("input"), input);
    // The parentheses around the braced value keep its commas from splitting the macro's
    // arguments.
    EXPECT_EQ(ComponentRules::folderKindDisplay("output"),
              (Display{"Output Folder", "folder.badge.gearshape", "folder", "Pick a folder in the file chooser",
                       "Pick a folder"}));
    EXPECT_EQ(ComponentRules::folderKindDisplay("file"),
              (Display{"Input File", "doc.badge.plus", "doc", "Pick a file in the file chooser", "Pick a file"}));
    EXPECT_EQ(ComponentRules::folderKindDisplay("something else"), input);
}

TEST(ComponentRulesTest, AKeyringSecretSaysItIsNotStoredWhileTheKeyringIsUnreachable) {
    EXPECT_EQ(ComponentRules::keyringSettingCaption(true), "Stored in the system keyring.");
    EXPECT_EQ(ComponentRules::keyringSettingCaption(false), "Not stored: the system keyring is unavailable.");
}

TEST(ComponentRulesTest, MinutesReadAsWholeMinutes) {
    EXPECT_EQ(ComponentRules::minutesText(0), "0 min");
    EXPECT_EQ(ComponentRules::minutesText(125), "125 min");
    // Minutes are neither turned into hours nor grouped by thousands: 125 stays "125 min", and
    // seven digits stay without separators.
    EXPECT_EQ(ComponentRules::minutesText(1234567), "1234567 min");
}

}  // namespace
}  // namespace vantrel
