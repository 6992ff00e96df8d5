#pragma once

// What a person sees of Qt's own file dialog once it lists a folder: the faces its texts are set
// in, and the columns of its list that are cut.

#include <algorithm>

#include <QAbstractItemModel>
#include <QFileDialog>
#include <QFontInfo>
#include <QHeaderView>
#include <QStringList>
#include <QTest>
#include <QTreeView>
#include <QWindow>

#include "main/ScreenTestSupport.h"

namespace vantrel::testing {

// The dialog's list in detail (name, size, kind, date), or null.
inline QTreeView* fileDialogDetails(QFileDialog& dialog) { return dialog.findChild<QTreeView*>(); }

// Waits until the dialog is on screen and lists `fileName` with its date (a folder has no size).
inline bool waitForListedFile(QFileDialog& dialog, const QString& fileName) {
    if (!dialog.windowHandle() || !QTest::qWaitForWindowExposed(dialog.windowHandle(), kStateTimeoutMs)) return false;
    return waitUntil([&] {
        QTreeView* details = fileDialogDetails(dialog);
        if (!details || !details->model()) return false;
        const QAbstractItemModel* model = details->model();
        const QModelIndex root = details->rootIndex();
        for (int row = 0; row < model->rowCount(root); ++row) {
            if (model->index(row, 0, root).data().toString() != fileName) continue;
            return !model->index(row, 3, root).data().toString().isEmpty();
        }
        return false;
    });
}

// Columns of the list narrower than their heading or their widest entry, and the list running
// past the right edge of its view.
inline QStringList cutFileDialogColumns(QFileDialog& dialog) {
    QTreeView* details = fileDialogDetails(dialog);
    if (!details) return {QStringLiteral("the dialog shows no list in detail")};
    QStringList faults;
    const QHeaderView* header = details->header();
    for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column)) continue;
        // QTreeView keeps its override protected; the base class offers it to anyone.
        const int entries = static_cast<const QAbstractItemView*>(details)->sizeHintForColumn(column);
        const int wanted = std::max(entries, header->sectionSizeHint(column));
        if (header->sectionSize(column) >= wanted) continue;
        faults.append(QStringLiteral("the \"%1\" column is %2 wide for texts of %3")
                          .arg(details->model()->headerData(column, Qt::Horizontal).toString())
                          .arg(header->sectionSize(column))
                          .arg(wanted));
    }
    if (header->length() > details->viewport()->width())
        faults.append(QStringLiteral("the list is %1 wide in a view of %2").arg(header->length()).arg(details->viewport()->width()));
    return faults;
}

// Visible widgets of the dialog whose text is set in another face than `family`: asked for in
// another, or drawn in another. Both count: where fontconfig knows few faces, its generic sans
// can itself resolve to `family`, which a desktop's would not.
inline QStringList widgetsNotSetIn(QFileDialog& dialog, const QString& family) {
    QStringList faults;
    const auto widgets = dialog.findChildren<QWidget*>();
    for (const QWidget* widget : widgets) {
        if (!widget->isVisible()) continue;
        const QString asked = widget->font().family();
        const QString shown = QFontInfo(widget->font()).family();
        if (asked == family && shown == family) continue;
        const QString name = widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                            : widget->objectName();
        faults.append(QStringLiteral("%1 asks for \"%2\" and is drawn in \"%3\"").arg(name, asked, shown));
    }
    return faults;
}

}  // namespace vantrel::testing
