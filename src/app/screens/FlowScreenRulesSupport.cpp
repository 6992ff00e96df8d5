/*
 * Lets QML call the flow screen rules by converting Qt values to standard ones, asking the rule of
 * the same name and converting the answer back. An absent result becomes an invalid QVariant,
 * which QML sees as undefined, except for the network badge, where it becomes an empty string.
 * Choosing the package to install is decided here, without a rule behind it. The object adds no
 * state of its own, so the calls are independent.
 */
#include "app/screens/FlowScreenRulesSupport.h"

#include <string>
#include <vector>

#include <QUrl>

#include "app/screens/FlowScreenRules.h"

namespace vantrel {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

}  // namespace

QString FlowScreenRulesSupport::packageExtension() const {
    // The size is passed along because a string_view does not promise a terminating zero.
    return QString::fromUtf8(FlowScreenRules::packageExtension.data(),
                             static_cast<qsizetype>(FlowScreenRules::packageExtension.size()));
}

int FlowScreenRulesSupport::recentActivityLimit() const { return FlowScreenRules::recentActivityLimit; }

int FlowScreenRulesSupport::overviewRecentRunLimit() const { return FlowScreenRules::overviewRecentRunLimit; }

QVariant FlowScreenRulesSupport::packageToInstall(const QStringList& chosen) const {
    // Only the first choice counts; the installer checks the file itself. The dialog answers with
    // paths, never URLs, so "#" or "?" in a name stay part of it.
    if (chosen.isEmpty() || chosen.front().isEmpty()) return {};
    return QUrl::fromLocalFile(chosen.front());
}

int FlowScreenRulesSupport::shownRowCount(int count, int limit) const {
    return FlowScreenRules::shownRowCount(count, limit);
}

bool FlowScreenRulesSupport::showsDividerAfter(const QStringList& ids, int index) const {
    std::vector<std::string> rows;
    rows.reserve(static_cast<std::size_t>(ids.size()));
    // The ids are copied in their order, since the rule compares the row's id with the last one.
    for (const QString& id : ids) rows.push_back(id.toStdString());
    return FlowScreenRules::showsDividerAfter(rows, index);
}

bool FlowScreenRulesSupport::canMoveUp(int position) const { return FlowScreenRules::canMoveUp(position); }

bool FlowScreenRulesSupport::canMoveDown(int position, int count) const {
    return FlowScreenRules::canMoveDown(position, count);
}

QVariant FlowScreenRulesSupport::newFolderName(const QString& typed) const {
    const auto name = FlowScreenRules::newFolderName(typed.toStdString());
    return name ? QVariant(text(*name)) : QVariant();
}

QString FlowScreenRulesSupport::networkBadgeLabel(bool requiresNetwork, double networkStepCount) const {
    // The count arrives as a double, the number type of QML, and the cast drops a fraction: 2.9
    // becomes 2, and 0.5 becomes 0, which reads "Online required".
    return text(FlowScreenRules::networkBadgeLabel(requiresNetwork, static_cast<std::int64_t>(networkStepCount))
                    .value_or(std::string()));
}

QString FlowScreenRulesSupport::flowMetaLine(const QString& id, const QString& version, const QString& status) const {
    return text(FlowScreenRules::flowMetaLine(id.toStdString(), version.toStdString(), status.toStdString()));
}

}  // namespace vantrel
