#include "app/design/SelectionRedraw.h"

#include <QQuickTextDocument>
#include <QTextCursor>
#include <QTextDocument>

namespace vantrel {

SelectionRedraw::SelectionRedraw(QObject* parent) : QObject(parent) {}

void SelectionRedraw::setTarget(QQuickItem* target) {
    if (target == target_) return;
    disconnect(selectionChanges_);
    target_ = target;
    if (target) selectionChanges_ = connect(target, SIGNAL(selectedTextChanged()), this, SLOT(redraw()));
    emit targetChanged();
}

void SelectionRedraw::redraw() {
    if (!target_ || !target_->flags().testFlag(QQuickItem::ItemObservesViewport)) return;
    const auto* handle = target_->property("textDocument").value<QQuickTextDocument*>();
    if (!handle || !handle->textDocument()) return;
    // An empty edit block adds no undo step and moves no cursor of the item.
    QTextCursor cursor(handle->textDocument());
    cursor.beginEditBlock();
    cursor.endEditBlock();
}

}  // namespace vantrel
