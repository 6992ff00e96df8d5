#include "app/design/SelectionRedraw.h"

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
    // The item's own slot behind a change of its colours: it marks every line it has built for
    // building again, from the top of the view, and lays out nothing. Telling the item that its
    // text changed would do the same drawing, but the item answers that by measuring its whole
    // text again (twice over where its natural width is bound), which at a megabyte took seconds
    // for each step of a drag.
    QMetaObject::invokeMethod(target_, "updateWholeDocument", Qt::DirectConnection);
}

}  // namespace vantrel
