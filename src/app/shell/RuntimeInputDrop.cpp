/*
 * Decides whether a workflow takes a dropped file, which file the drop names, and what the drop
 * banner says. Each accepted form of dropped item, whether URL, encoded bytes or text, ends in
 * asFileURL() or, for a bare path, in QUrl::fromLocalFile(), so callers get an absolute file URL
 * or nothing. The functions share no state and never look at the disk, so a returned URL may name
 * a file that does not exist.
 */
#include "app/shell/RuntimeInputDrop.h"

#include <algorithm>

#include <QByteArray>
#include <QDir>
#include <QHostInfo>
#include <QString>

#include "core/base/Text.h"

namespace vantrel {

namespace {

// Whether a file URL's host is this computer. Qt reads "file://server/a.pdf" as the local path
// "//server/a.pdf", which names another file here; only this computer's files can be run.
bool namesThisComputer(const QString& host) {
    return host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           host.compare(QHostInfo::localHostName(), Qt::CaseInsensitive) == 0;
}

std::optional<QUrl> asFileURL(const QUrl& url) {
    if (!url.isValid() || !url.isLocalFile() || !namesThisComputer(url.host())) return std::nullopt;
    // "file:tmp/a.pdf" is a file URL whose path depends on where the process stands.
    if (!QDir::isAbsolutePath(url.path(QUrl::FullyDecoded))) return std::nullopt;
    if (url.host().isEmpty()) return url;
    return QUrl::fromLocalFile(url.path(QUrl::FullyDecoded));
}

std::optional<QUrl> fileURLFromText(const QString& text) {
    if (auto url = asFileURL(QUrl(text, QUrl::StrictMode))) return url;
    // A bare path has no scheme, so the URL reading above fails and it arrives here. It is taken
    // literally: a "%" in it is part of the file's name.
    if (text.startsWith(QLatin1Char('/'))) return QUrl::fromLocalFile(text);
    return std::nullopt;
}

}  // namespace

std::optional<QUrl> runtimeInputFileURL(const QVariant& item) {
    if (!item.isValid() || item.isNull()) return std::nullopt;
    // The stored type alone decides; a variant of another type is refused even if it could convert
    // to a string.
    switch (item.typeId()) {
    case QMetaType::QUrl: return asFileURL(item.toUrl());
    case QMetaType::QByteArray: return asFileURL(QUrl::fromEncoded(item.toByteArray(), QUrl::StrictMode));
    case QMetaType::QString: return fileURLFromText(item.toString());
    default: return std::nullopt;
    }
}

std::optional<QUrl> firstRuntimeInputFileURL(const QList<QUrl>& urls) {
    for (const QUrl& url : urls) {
        if (auto file = asFileURL(url)) return file;
    }
    return std::nullopt;
}

bool acceptsRuntimeInputDrop(bool isRunnable, bool hasDropHandler,
                             const std::vector<WorkflowFolderKind>& settingKinds) {
    if (!isRunnable) return false;
    if (!hasDropHandler) return false;
    return std::find(settingKinds.begin(), settingKinds.end(), WorkflowFolderKind::file) != settingKinds.end();
}

std::string runtimeInputTitle(const std::vector<WorkflowFolderSettingPresentation>& settings) {
    // An empty list takes the line below and reads "0 input files".
    if (settings.size() == 1) return settings.front().title;
    return std::to_string(settings.size()) + " input files";
}

std::string runtimeInputDetail(const std::vector<WorkflowFolderSettingPresentation>& settings) {
    std::vector<std::string> extensions;
    for (const WorkflowFolderSettingPresentation& setting : settings) {
        extensions.insert(extensions.end(), setting.allowedExtensions.begin(), setting.allowedExtensions.end());
    }
    if (extensions.empty()) {
        return "Run now opens the file chooser to pick a file, or you can drop one onto this workflow.";
    }
    std::sort(extensions.begin(), extensions.end(), Text::less);
    // unique() drops only neighbours, so the sort must come first. Settings with {pdf, csv} and
    // {pdf} end as "Accepts .csv, .pdf." and the closing hint.
    extensions.erase(std::unique(extensions.begin(), extensions.end(), Text::canonicallyEqual), extensions.end());
    std::string list;
    for (const std::string& extension : extensions) {
        if (!list.empty()) list += ", ";
        list += "." + extension;
    }
    return "Accepts " + list + ". Pick one in the file chooser or drop a file.";
}

}  // namespace vantrel
