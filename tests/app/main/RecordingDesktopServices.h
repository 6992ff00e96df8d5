#pragma once

#include <QString>
#include <QStringList>

#include "app/shell/DesktopServices.h"

namespace vantrel::testing {

// Stands in for the desktop in screen tests: answers every picker with the answer set beforehand
// and records each call as one line ("pickPackageFile zip", "pickFolder ~/Out create",
// "openFolder /tmp/x"), so a test sees what a screen asked for without a dialog or a browser.
class RecordingDesktopServices final : public DesktopServices {
public:
    using DesktopServices::DesktopServices;

    QString pickPackageFile(const QString& extension) override {
        calls.append(QStringLiteral("pickPackageFile ") + extension);
        return packageFileAnswer;
    }
    QString pickFolder(const QString& start, bool allowCreate) override {
        calls.append(QStringLiteral("pickFolder %1 %2").arg(start, allowCreate ? "create" : "existing"));
        return folderAnswer;
    }
    bool openFolder(const QString& path) override {
        calls.append(QStringLiteral("openFolder ") + path);
        return openFolderAnswer;
    }

    QString packageFileAnswer;
    QString folderAnswer;
    bool openFolderAnswer = true;
    QStringList calls;
};

}  // namespace vantrel::testing
