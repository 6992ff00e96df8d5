#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QUrl>
#include <QVariant>

#include "dashboard/presentation/WorkflowFolderSettingPresentation.h"

namespace vantrel {

// What a workflow does with a file dropped onto it.

// The file a dropped item names: a URL (file URLs only; any other URL names nothing, and no other
// reading is tried), the bytes of an encoded URL, or a text holding a file URL or an absolute
// path. Only absolute paths on this computer count: a relative one would depend on the current
// folder, and one on another host is not a file here. "file://localhost/a" comes back as "file:///a".
std::optional<QUrl> runtimeInputFileURL(const QVariant& item);

// The first of the dropped URLs that names a file; the rest are ignored.
std::optional<QUrl> firstRuntimeInputFileURL(const QList<QUrl>& urls);

// Whether a workflow card takes dropped files: only a runnable workflow with a drop handler and
// at least one input-file setting does.
bool acceptsRuntimeInputDrop(bool isRunnable, bool hasDropHandler,
                             const std::vector<WorkflowFolderKind>& settingKinds);

// The drop banner's first line: the one setting's title, else "<count> input files".
std::string runtimeInputTitle(const std::vector<WorkflowFolderSettingPresentation>& settings);

// The drop banner's second line: the accepted extensions of all settings, or a hint when any
// file goes.
std::string runtimeInputDetail(const std::vector<WorkflowFolderSettingPresentation>& settings);

}  // namespace vantrel
