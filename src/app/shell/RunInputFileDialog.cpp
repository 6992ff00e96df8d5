/*
 * Asks for a run's input file in a Qt file dialog built afresh for each request, with the
 * request's message added beneath the dialog's own controls. Setup comes first, then the native
 * window is created and tied to the focused one, and exec() blocks until the user answers. Only
 * the start folder outlives a call: it is applied before the dialog opens and updated after a file
 * is accepted.
 */
#include "app/shell/RunInputFileDialog.h"

#include <algorithm>

#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QWindow>

#include "app/shell/FileDialogLook.h"

namespace vantrel {

namespace {

// Inner dots pass, so "tar.gz" is plain while ".pdf", "pdf." and "a b" are not. Bytes outside
// ASCII fail too, whatever the locale.
bool isPlainExtension(const std::string& extension) {
    if (extension.empty() || extension.front() == '.' || extension.back() == '.') return false;
    return std::all_of(extension.begin(), extension.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '+' ||
               c == '-' || c == '.';
    });
}

}  // namespace

QStringList runInputNameFilters(const std::vector<std::string>& allowedExtensions) {
    QStringList patterns;
    for (const auto& extension : allowedExtensions) {
        if (!isPlainExtension(extension)) continue;
        const QString pattern = "*." + QString::fromStdString(extension);
        // The comparison is exact: "pdf" given twice yields one pattern, "pdf" and "PDF" yield
        // two.
        if (!patterns.contains(pattern)) patterns << pattern;
    }
    if (patterns.isEmpty()) return {};
    // "pdf" and "csv" become the single entry "Supported files (*.pdf *.csv)".
    return {QStringLiteral("Supported files (%1)").arg(patterns.join(' '))};
}

std::optional<std::filesystem::path> RunInputFileDialog::chooseFile(const RunInputFileRequest& request) {
    // Qt's own dialog, so the message can sit in it: the platform dialogs have no place for one.
    QFileDialog dialog(nullptr, QString::fromStdString(request.title));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ReadOnly);  // no folder creation, renaming or deleting from here
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    if (const QStringList filters = runInputNameFilters(request.allowedExtensions); !filters.isEmpty())
        dialog.setNameFilters(filters);
    startFolder_.applyTo(dialog);
    // A native dialog has no layout to reach, so this depends on DontUseNativeDialog being set
    // above. If the layout is not a grid, the dialog opens without the message.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        auto* message = new QLabel(QString::fromStdString(request.message), &dialog);
        message->setObjectName(QStringLiteral("runInputMessage"));
        message->setWordWrap(true);
        // rowCount() is the first row past the existing ones, and a column span of -1 reaches the
        // right edge.
        grid->addWidget(message, grid->rowCount(), 0, 1, -1);
    }
    applyFileDialogLook(dialog);
    // Over the window the user asked from, so the window manager keeps it in front of that one.
    dialog.winId();
    // windowHandle() is null until winId() has created the native window.
    if (QWindow* owner = QGuiApplication::focusWindow(); owner && dialog.windowHandle())
        dialog.windowHandle()->setTransientParent(owner);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    const QString chosen = dialog.selectedFiles().front();
    startFolder_.remember(chosen);
    return std::filesystem::path(chosen.toStdString());
}

}  // namespace vantrel
