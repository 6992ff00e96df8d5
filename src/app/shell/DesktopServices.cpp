#include "app/shell/DesktopServices.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

#include "app/shell/AppShell.h"
#include "app/shell/FileDialogLook.h"

namespace vantrel {

DesktopServices::~DesktopServices() = default;

DesktopServices* DesktopServices::create(QQmlEngine* engine, QJSEngine*) {
    AppShell* shell = AppShell::forEngine(engine);
    return shell ? &shell->desktopServices() : nullptr;
}

QString expandHomeFolder(const QString& path) {
    if (path == QLatin1String("~")) return QDir::homePath();
    if (path.startsWith(QLatin1String("~/"))) return QDir::homePath() + path.mid(1);
    return path;
}

QString SystemDesktopServices::pickPackageFile(const QString& extension) {
    // Qt's own dialog: the same look on every desktop, and testable without a portal.
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!extension.isEmpty()) dialog.setNameFilter(QStringLiteral("Workflow packages (*.%1)").arg(extension));
    packageFolder_.applyTo(dialog);
    applyFileDialogLook(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    const QString picked = dialog.selectedFiles().front();
    packageFolder_.remember(picked);
    return picked;
}

QString SystemDesktopServices::pickFolder(const QString& start, bool allowCreate) {
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // Read-only hides the dialog's "new folder" button and its context menu entry.
    dialog.setOption(QFileDialog::ReadOnly, !allowCreate);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
    // Left alone, the dialog opens in the folder the application was started from.
    const QString folder = expandHomeFolder(start);
    dialog.setDirectory(folder.isEmpty() ? QDir::homePath() : folder);
    applyFileDialogLook(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

bool SystemDesktopServices::openFolder(const QString& path) {
    // The path comes from a run's outputs, which a workflow's script may write. Handed to xdg-open
    // it would start whatever handles a file of that type, or a browser for a URL-like text; so
    // only an existing folder goes, and always as a local file URL.
    if (path.isEmpty()) return false;
    const QFileInfo folder(path);
    if (!folder.isAbsolute() || !folder.isDir()) return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder.absoluteFilePath()));
}

}  // namespace vantrel
