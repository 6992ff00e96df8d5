/*
 * Remembers the folder of the last chosen file and opens the next dialog there.
 */
#include "app/shell/DialogStartFolder.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace vantrel {

QString DialogStartFolder::path() const {
    // Checked on each call, because the folder may have vanished since.
    const bool lastFolderExists = !lastFolder_.isEmpty() && QFileInfo(lastFolder_).isDir();
    return lastFolderExists ? lastFolder_ : QDir::homePath();
}

void DialogStartFolder::applyTo(QFileDialog& dialog) const { dialog.setDirectory(path()); }

void DialogStartFolder::remember(const QString& chosenFile) {
    // An empty choice keeps the earlier folder.
    if (!chosenFile.isEmpty()) lastFolder_ = QFileInfo(chosenFile).absolutePath();
}

}  // namespace vantrel
