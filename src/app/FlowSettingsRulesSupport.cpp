/*
 * Carries values between QML and the plain C++ rules in `FlowSettingsRules`. Each of the three
 * map-taking methods copies the keys it needs into a presentation struct, calls the rule of the
 * same name and converts the answer back to Qt types. The wording stays in the rules; this side
 * decides how missing, null and negative input reaches them. The methods are const and keep
 * nothing between calls.
 */
#include "app/FlowSettingsRulesSupport.h"

#include <string>
#include <vector>

#include <QStringList>

#include "app/DesktopServices.h"
#include "app/FlowSettingsRules.h"
#include "runtime/WorkflowFolderAccessScope.h"

namespace vantrel {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

// A missing key yields an invalid variant, which converts to an empty text, so absent and empty
// look the same here. Fields where the difference matters go through `optionalTextOf`.
std::string textOf(const QVariantMap& map, const char* key) {
    return map.value(QLatin1String(key)).toString().toStdString();
}

// A text field the screens publish as null when the record has none.
std::optional<std::string> optionalTextOf(const QVariantMap& map, const char* key) {
    const QVariant value = map.value(QLatin1String(key));
    if (!value.isValid() || value.isNull()) return std::nullopt;
    return value.toString().toStdString();
}

// A missing key gives an empty list, which the rules show as "None" or leave out.
std::vector<std::string> textsOf(const QVariantMap& map, const char* key) {
    std::vector<std::string> texts;
    for (const QString& entry : map.value(QLatin1String(key)).toStringList()) texts.push_back(entry.toStdString());
    return texts;
}

// Each pair becomes a nested list of two texts, label at index 0 and value at index 1, so the rows
// stay separate and keep their order.
QVariantList pairList(const std::vector<FlowSettingsRules::LabeledText>& pairs) {
    QVariantList list;
    for (const auto& [label, value] : pairs) list.append(QVariant(QStringList{text(label), text(value)}));
    return list;
}

}  // namespace

// Fills just the fields that the rule reads. A new row there that uses another field needs its key
// copied here as well, or it would show the struct's default.
QVariantList FlowSettingsRulesSupport::basicsRows(const QVariantMap& flow) const {
    FlowSummary summary;
    summary.id = textOf(flow, "id");
    summary.name = textOf(flow, "name");
    summary.version = textOf(flow, "version");
    summary.status.label = textOf(flow, "statusLabel");
    summary.sourceLabel = textOf(flow, "sourceLabel");
    summary.author = optionalTextOf(flow, "author");
    summary.requiredRuntimes = textsOf(flow, "requiredRuntimes");
    summary.requiresNetwork = flow.value("requiresNetwork").toBool();
    // Without the key this is 0, which the rule words as a need stated by the manifest when
    // `requiresNetwork` is true.
    summary.networkStepCount = flow.value("networkStepCount").toLongLong();
    summary.permissions = textsOf(flow, "permissions");
    return pairList(FlowSettingsRules::basicsRows(summary));
}

QString FlowSettingsRulesSupport::scheduleStatus(const QVariantMap& schedule) const {
    FlowSchedulePresentation presentation;
    presentation.cronExpression = textOf(schedule, "cronExpression");
    // Kept optional because the rule tests for presence: an empty inherited expression still reads
    // "Using bundle default", while null leads to "Not set".
    presentation.inheritedCronExpression = optionalTextOf(schedule, "inheritedCronExpression");
    presentation.validationMessage = optionalTextOf(schedule, "validationMessage");
    return text(FlowSettingsRules::scheduleStatus(presentation));
}

QVariantList FlowSettingsRulesSupport::stepMetaCards(const QVariantMap& step) const {
    StepPresentation presentation;
    presentation.type = textOf(step, "type");
    presentation.role = textOf(step, "role");
    presentation.capabilities = textsOf(step, "capabilities");
    presentation.onError = optionalTextOf(step, "onError");
    const QVariant minutes = step.value("replacesManualMinutes");
    // Null must stay unset: converted directly it would become 0 and add a "0 min" card.
    if (minutes.isValid() && !minutes.isNull()) presentation.replacesManualMinutes = minutes.toLongLong();
    QVariantList cards;
    for (const auto& [label, value] : FlowSettingsRules::stepMetaCards(presentation)) {
        // These rows are maps with `label` and `value` keys, unlike the two-entry lists of
        // `basicsRows`, so QML reads them by name.
        cards.append(QVariantMap{{"label", text(label)}, {"value", text(value)}});
    }
    return cards;
}

QString FlowSettingsRulesSupport::itemCountText(int count) const {
    // A negative count is raised to 0 before the cast, since -1 as an unsigned size would print as
    // a huge number of items; it reads "None" instead.
    return text(FlowSettingsRules::itemCountText(count < 0 ? 0 : static_cast<std::size_t>(count)));
}

QString FlowSettingsRulesSupport::emptySectionText(const QString& title) const {
    return text(FlowSettingsRules::emptySectionText(title.toStdString()));
}

QString FlowSettingsRulesSupport::folderPickerStart(const QString& path) const { return expandHomeFolder(path); }

QString FlowSettingsRulesSupport::folderBookmark(const QString& path) const {
    // An empty path gives an empty text at once, and `bookmarkText` is not called.
    if (path.isEmpty()) return {};
    return text(bookmarkText(std::filesystem::path(path.toStdString())));
}

}  // namespace vantrel
