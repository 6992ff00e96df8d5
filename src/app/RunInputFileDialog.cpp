/*
 * Asks for one existing file in a modal Qt dialog and returns its path, or nothing when the user
 * cancels.
 */
#include "app/RunInputFileDialog.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QStringList>

namespace vantrel {

std::optional<std::filesystem::path> RunInputFileDialog::chooseFile(const RunInputFileRequest& request) {
    // Qt's own dialog, so the message can sit in it: the platform dialogs have no place for one.
    QFileDialog dialog(nullptr, QString::fromStdString(request.title));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    if (!request.allowedExtensions.empty()) {
        QStringList patterns;
        // The extensions come without a dot: "pdf" and "csv" give "Supported files (*.pdf *.csv)".
        // With none, no filter is set.
        for (const auto& extension : request.allowedExtensions) patterns << "*." + QString::fromStdString(extension);
        dialog.setNameFilter(QStringLiteral("Supported files (%1)").arg(patterns.join(' ')));
    }
    // The message goes into a new last row across all columns, and the dialog owns the label. Were
    // the layout not a grid, the dialog would open without the message.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        grid->addWidget(new QLabel(QString::fromStdString(request.message), &dialog), grid->rowCount(), 0, 1, -1);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

}  // namespace vantrel
