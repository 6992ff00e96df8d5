/*
 * Translates QML values for the runtime input rules: dropped items and URL lists, a workflow's
 * folder settings and the banner built from them. Setting maps are turned into C++ records by
 * settingsOf on each call, so nothing is cached between calls.
 */
#include "app/screens/RuntimeInputRules.h"

#include <optional>
#include <vector>

#include "app/shell/RuntimeInputDrop.h"
#include "dashboard/presentation/PresentationMaps.h"

namespace vantrel {

namespace {

// No URL becomes undefined rather than an empty URL, so QML can test the result directly.
QVariant urlOrUndefined(const std::optional<QUrl>& url) { return url ? QVariant(*url) : QVariant(); }

std::vector<WorkflowFolderSettingPresentation> settingsOf(const QVariantList& list) {
    std::vector<WorkflowFolderSettingPresentation> settings;
    // Order and count are kept: an entry that is no map is converted from an empty one, not
    // skipped.
    for (const QVariant& entry : list) settings.push_back(folderSettingFromMap(entry.toMap()));
    return settings;
}

}  // namespace

QVariant RuntimeInputRules::fileURL(const QVariant& item) const { return urlOrUndefined(runtimeInputFileURL(item)); }

QVariant RuntimeInputRules::firstFileURL(const QList<QUrl>& urls) const {
    return urlOrUndefined(firstRuntimeInputFileURL(urls));
}

bool RuntimeInputRules::acceptsDrop(const QVariantMap& flow, bool hasDropHandler) const {
    std::vector<WorkflowFolderKind> kinds;
    // A flow without folderSettings gives an empty list, and the drop rule then gets no kinds.
    for (const auto& setting : settingsOf(flow.value(QStringLiteral("folderSettings")).toList())) {
        kinds.push_back(setting.kind);
    }
    return acceptsRuntimeInputDrop(flow.value(QStringLiteral("isRunnable")).toBool(), hasDropHandler, kinds);
}

QString RuntimeInputRules::bannerTitle(const QVariantList& settings) const {
    return QString::fromStdString(runtimeInputTitle(settingsOf(settings)));
}

QString RuntimeInputRules::bannerDetail(const QVariantList& settings) const {
    return QString::fromStdString(runtimeInputDetail(settingsOf(settings)));
}

}  // namespace vantrel
