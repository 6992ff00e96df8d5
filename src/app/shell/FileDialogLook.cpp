#include "app/shell/FileDialogLook.h"

#include <algorithm>

#include <QFileDialog>
#include <QFont>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>

#include "app/design/QuarixFonts.h"

namespace vantrel {

namespace {

// The body text of the application's screens.
constexpr int bodyPixelSize = 13;
// Room for the places beside a list whose names, sizes, kinds and dates all show whole; it also
// fits inside the smallest main window.
constexpr QSize preferredSize(920, 600);
// What the window manager's frame and panels may take around the dialog.
constexpr int screenMargin = 48;

void fitColumnsToTheirContent(QFileDialog& dialog) {
    auto* details = dialog.findChild<QTreeView*>();
    if (!details) return;
    QHeaderView* header = details->header();
    // The name takes what the other columns leave; they keep the width of their widest text as
    // the folder's entries arrive.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
}

QSize sizeOnScreen(const QFileDialog& dialog) {
    const QScreen* screen = dialog.screen();
    if (!screen) return preferredSize;
    const QSize room = screen->availableSize() - QSize(screenMargin, screenMargin);
    return preferredSize.boundedTo(room).expandedTo(dialog.minimumSizeHint());
}

}  // namespace

void applyFileDialogLook(QFileDialog& dialog) {
    QFont face(quarixFamilyName(QuarixFamily::inter));
    face.setPixelSize(bodyPixelSize);
    dialog.setFont(face);
    dialog.setViewMode(QFileDialog::Detail);
    fitColumnsToTheirContent(dialog);
    dialog.resize(sizeOnScreen(dialog));
}

}  // namespace vantrel
