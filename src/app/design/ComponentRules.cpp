/*
 * Decides the texts, tones and column counts of the shared display components. The functions are
 * independent and keep no changing state, so the same input gives the same answer. Input that no
 * rule knows falls back to a plain result: an unsplit value, one column, the muted tone or the
 * input folder's labels.
 */
#include "app/design/ComponentRules.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QStringList>
#include <QTextBoundaryFinder>

namespace vantrel::ComponentRules {

namespace {

// Each sign must be a single UTF-16 unit, because splitStatValue() compares and cuts off just one.
constexpr std::array<char16_t, 5> kCurrencyPrefixes{u'$', u'\u20AC', u'\u00A3', u'\u00A5', u'\u20A9'};

constexpr double kMinimumTileWidth = 170;
constexpr double kTileSpacing = 12;

}  // namespace

StatValueParts splitStatValue(const QString& value) {
    if (value.isEmpty()) return {{}, value};
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, value);
    // "$5" has its first boundary at 1 and splits into "$" and "5".
    const qsizetype end = graphemes.toNextBoundary();
    // A currency sign with a combining mark on it is another character, so it is no prefix.
    if (end != 1) return {{}, value};
    const char16_t first = value.at(0).unicode();
    if (std::find(kCurrencyPrefixes.begin(), kCurrencyPrefixes.end(), first) == kCurrencyPrefixes.end()) {
        return {{}, value};
    }
    return {value.left(1), value.mid(1)};
}

int statsGridColumns(double width) {
    // Infinity and NaN cannot be turned into a column count.
    if (!std::isfinite(width)) return 1;
    // n tiles need n * 170 + (n - 1) * 12, so one extra gap is added before dividing. A width of
    // 534 gives 546 / 182 = 3 columns, and 533 gives 2.
    const double fitting = std::floor((width + kTileSpacing) / (kMinimumTileWidth + kTileSpacing));
    // The cap keeps the cast within the range of int for huge widths.
    return fitting < 1 ? 1 : static_cast<int>(std::min(fitting, 1000.0));
}

// The lists match whole entries, so "Installed" is a success while "Not installed" and "installed"
// are muted. A new status stays muted until it is added to a list.
StatusTone statusBadgeTone(const QString& status) {
    static const QStringList success{"Success",           "Ready",          "Installed",
                                     "Runtime installed", "Dependencies installed", "Connected",
                                     "Engine ready",      "Service running", "Model downloaded"};
    static const QStringList warning{"Rejected", "Partial", "Runtime missing", "Dependencies missing"};
    static const QStringList danger{"Failed", "Unreachable"};
    if (success.contains(status, Qt::CaseSensitive)) return StatusTone::success;
    if (warning.contains(status, Qt::CaseSensitive)) return StatusTone::warning;
    if (danger.contains(status, Qt::CaseSensitive)) return StatusTone::danger;
    return StatusTone::muted;
}

QString toText(StatusTone tone) {
    switch (tone) {
        case StatusTone::success: return QStringLiteral("success");
        case StatusTone::warning: return QStringLiteral("warning");
        case StatusTone::danger: return QStringLiteral("danger");
        case StatusTone::muted: return QStringLiteral("muted");
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new tone is not handled.
    return QStringLiteral("muted");
}

// "Not set" must match exactly, but the other two may stand anywhere in the text: "Port must be a
// number" warns.
bool settingStatusWarns(const QString& status) {
    if (status == QLatin1String("Not set")) return true;
    // QString's case folding is Unicode's, whatever the locale: a Turkish locale still finds "INVALID".
    return status.contains(QLatin1String("invalid"), Qt::CaseInsensitive) ||
           status.contains(QLatin1String("must be"), Qt::CaseInsensitive);
}

bool folderSettingStatusWarns(const QString& status) {
    return status == QLatin1String("Not found") || status == QLatin1String("Not set");
}

FolderKindDisplay folderKindDisplay(const QString& kind) {
    if (kind == QLatin1String("file")) {
        return {"Input File", "doc.badge.plus", "doc", "Pick a file in the file chooser", "Pick a file"};
    }
    if (kind == QLatin1String("output")) {
        return {"Output Folder", "folder.badge.gearshape", "folder", "Pick a folder in the file chooser",
                "Pick a folder"};
    }
    return {"Input Folder", "folder.badge.plus", "folder", "Pick a folder in the file chooser", "Pick a folder"};
}

QString minutesText(qint64 minutes) { return QString::number(minutes) + QStringLiteral(" min"); }

QString keyringSettingCaption(bool keyringReachable) {
    return keyringReachable ? secureSettingCaption : unstoredSecretCaption;
}

}  // namespace vantrel::ComponentRules
