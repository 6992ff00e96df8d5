/*
 * Offers the component rules as methods of an object, with types that QML can read. Each call
 * passes straight through to ComponentRules and keeps nothing; structs become maps and tones
 * become their names. Only minutesText() adds a check of its own, because its number arrives as a
 * double.
 */
#include "app/design/ComponentRulesSupport.h"

#include <cmath>

#include "app/design/ComponentRules.h"

namespace vantrel {

QString ComponentRulesSupport::secureSettingCaption() const { return ComponentRules::secureSettingCaption; }
QString ComponentRulesSupport::plainSettingCaption() const { return ComponentRules::plainSettingCaption; }
QString ComponentRulesSupport::formRowCaption() const { return ComponentRules::formRowCaption; }
QString ComponentRulesSupport::toggleRowCaption() const { return ComponentRules::toggleRowCaption; }
QStringList ComponentRulesSupport::runStatuses() const { return ComponentRules::runStatuses; }
QStringList ComponentRulesSupport::folderSettingStatuses() const { return ComponentRules::folderSettingStatuses; }

// The keys are always both there: a value without a currency sign has an empty "prefix" and the
// whole text as "number".
QVariantMap ComponentRulesSupport::statValueParts(const QString& value) const {
    const auto parts = ComponentRules::splitStatValue(value);
    return {{QStringLiteral("prefix"), parts.prefix}, {QStringLiteral("number"), parts.number}};
}

int ComponentRulesSupport::statsGridColumns(double width) const { return ComponentRules::statsGridColumns(width); }

QString ComponentRulesSupport::statusTone(const QString& status) const {
    // "Failed" becomes the danger tone and then the text "danger".
    return ComponentRules::toText(ComponentRules::statusBadgeTone(status));
}

bool ComponentRulesSupport::settingStatusWarns(const QString& status) const {
    return ComponentRules::settingStatusWarns(status);
}

bool ComponentRulesSupport::folderSettingStatusWarns(const QString& status) const {
    return ComponentRules::folderSettingStatusWarns(status);
}

// The map's keys repeat the field names of FolderKindDisplay, so a field added there has to be
// added here too.
QVariantMap ComponentRulesSupport::folderKind(const QString& kind) const {
    const auto display = ComponentRules::folderKindDisplay(kind);
    return {{QStringLiteral("title"), display.title},
            {QStringLiteral("symbol"), display.symbol},
            {QStringLiteral("buttonSymbol"), display.buttonSymbol},
            {QStringLiteral("helpText"), display.helpText},
            {QStringLiteral("accessibleName"), display.accessibleName}};
}

// QML hands whole numbers over as doubles; the store's counts fit exactly.
QString ComponentRulesSupport::minutesText(double minutes) const {
    // NaN, infinity and anything beyond the limit are shown as "0 min", since llround has no
    // defined result for a value that does not fit. The limit lies just below 2^53, up to which a
    // double holds every whole number exactly.
    if (!std::isfinite(minutes) || std::fabs(minutes) > 9.0e15) return ComponentRules::minutesText(0);
    // Rounds halves away from zero: 125.0 gives "125 min" and 2.5 gives "3 min".
    return ComponentRules::minutesText(static_cast<qint64>(std::llround(minutes)));
}

QString ComponentRulesSupport::keyringSettingCaption(bool keyringReachable) const {
    return ComponentRules::keyringSettingCaption(keyringReachable);
}

}  // namespace vantrel
