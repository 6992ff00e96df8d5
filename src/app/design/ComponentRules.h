#pragma once

#include <QString>
#include <QStringList>

namespace vantrel {

// The rules of the shared display components (stat tiles, badges, form and run rows) that decide a
// text or a tone. They live here, not in QML, so that tables of cases can pin them down.
namespace ComponentRules {

// A stat tile's value split into a small currency sign and the figure after it. Only the first
// user-perceived character counts: "-$5" and " $5" have no prefix.
struct StatValueParts {
    QString prefix;
    QString number;

    friend bool operator==(const StatValueParts&, const StatValueParts&) = default;
};
StatValueParts splitStatValue(const QString& value);

// How many tile columns of at least 170 wide, 12 apart, fit in `width`; never fewer than one.
int statsGridColumns(double width);

// The tone of a status badge, chosen by the whole status text, compared exactly.
enum class StatusTone { success, warning, danger, muted };
StatusTone statusBadgeTone(const QString& status);
QString toText(StatusTone tone);

// Whether the status after a setting field is a warning (else it reads as success). "invalid" and
// "must be" match in any case, without the user's locale.
bool settingStatusWarns(const QString& status);

// Whether a workflow folder setting's status is a warning: only "Not found" and "Not set" are.
bool folderSettingStatusWarns(const QString& status);

// Every status a workflow folder setting's row shows. The row keeps room for the widest, so that
// its path field neither changes width with the status nor ends off its neighbours' line.
inline const QStringList folderSettingStatuses = {QStringLiteral("Pick on run"), QStringLiteral("Custom"),
                                                  QStringLiteral("App Managed"), QStringLiteral("Not found"),
                                                  QStringLiteral("Not set")};

// The captions under a setting row's label.
inline const QString secureSettingCaption = QStringLiteral("Stored in the system keyring.");
inline const QString unstoredSecretCaption = QStringLiteral("Not stored: the system keyring is unavailable.");
inline const QString plainSettingCaption = QStringLiteral("Used by workflow defaults.");
inline const QString formRowCaption = QStringLiteral("Stored locally on this computer.");
inline const QString toggleRowCaption = QStringLiteral("App preference");

// How a workflow folder setting of a kind ("input", "output", "file") is labelled.
struct FolderKindDisplay {
    QString title;
    QString symbol;
    QString buttonSymbol;
    QString helpText;
    QString accessibleName;

    friend bool operator==(const FolderKindDisplay&, const FolderKindDisplay&) = default;
};
// An unknown kind is labelled as an input folder.
FolderKindDisplay folderKindDisplay(const QString& kind);

// A whole number of minutes saved, as the run rows show it: "125 min".
QString minutesText(qint64 minutes);

// The caption of a secret kept in the system keyring: where it is kept, or, while the keyring
// cannot be reached, that it is not kept at all.
QString keyringSettingCaption(bool keyringReachable);

// The statuses a recorded run ends with. Run rows keep the status badge's place as wide as the
// widest of them, so that the cells beside it line up from row to row.
inline const QStringList runStatuses = {QStringLiteral("Success"), QStringLiteral("Partial"), QStringLiteral("Failed"),
                                        QStringLiteral("Rejected")};

}  // namespace ComponentRules

}  // namespace vantrel
