#include "app/design/SelectableTextKeys.h"

#include "app/design/ScrollingArea.h"
#include "app/design/TextPositions.h"

#include <QFontMetricsF>
#include <QKeyEvent>

#include <algorithm>

namespace vantrel {

namespace {

bool isReadingKey(int key) {
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Space: return true;
    default: return false;
    }
}

}  // namespace

SelectableTextKeys::SelectableTextKeys(QObject* parent) : QObject(parent) {}

void SelectableTextKeys::setTarget(QQuickItem* target) {
    if (target == target_) return;
    disconnect(focusChanges_);
    target_ = target;
    movedTo_ = -1;
    if (target)
        focusChanges_ = connect(target, &QQuickItem::activeFocusChanged, this, &SelectableTextKeys::followFocus);
    followFocus();
    emit targetChanged();
}

// The keys come to the window first, and its filters see them in the reverse order of their
// installing: put in place each time the text takes the focus, this one sees them before the
// focus follower of the page or sheet around the text.
void SelectableTextKeys::followFocus() {
    if (window_) window_->removeEventFilter(this);
    window_ = target_ && target_->hasActiveFocus() ? target_->window() : nullptr;
    if (window_) window_->installEventFilter(this);
}

bool SelectableTextKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || watched != window_ || !target_ || window_->activeFocusItem() != target_)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (!isReadingKey(key->key()) || (modifiers != Qt::NoModifier && modifiers != Qt::ShiftModifier)) return false;
    const bool shift = modifiers == Qt::ShiftModifier;
    if (shift && key->key() != Qt::Key_Space) extendSelection(key->key());
    else scroll(key->key(), shift);
    key->accept();
    return true;
}

void SelectableTextKeys::scroll(int key, bool back) {
    const qreal line = lineHeight();
    for (QQuickItem* area = scrollingAreaAround(target_); area; area = scrollingAreaAround(area)) {
        const qreal y = area->property("contentY").toReal();
        // A screen less a line, so that the line read last stays in sight.
        const qreal page = std::max(line, visiblePartOf(area).height() - line);
        qreal to = y;
        switch (key) {
        case Qt::Key_Down: to = y + line; break;
        case Qt::Key_Up: to = y - line; break;
        case Qt::Key_PageDown: to = y + page; break;
        case Qt::Key_PageUp: to = y - page; break;
        case Qt::Key_Space: to = back ? y - page : y + page; break;
        case Qt::Key_Home: to = topExtentOf(area); break;
        case Qt::Key_End: to = bottomExtentOf(area); break;
        default: return;
        }
        if (scrollAreaTo(area, to)) return handFocusOnFrom(area);
    }
}

// The focus stays on the text while the person sees any of it, so that Shift with the keys goes on
// from the click. Scrolled wholly out of sight, the text hands it to the area that the keys moved,
// which goes on scrolling by them, as the page's focus follower does for a control that a paging
// key leaves behind.
void SelectableTextKeys::handFocusOnFrom(QQuickItem* area) {
    if (visiblePartOf(target_).isEmpty()) area->forceActiveFocus(Qt::TabFocusReason);
}

void SelectableTextKeys::extendSelection(int key) {
    const int cursor = target_->property("cursorPosition").toInt();
    const bool alongLines = key != Qt::Key_Home && key != Qt::Key_End;
    if (alongLines && cursor != movedTo_) goalX_ = textCursorBox(target_, cursor).left();
    const int position = positionFor(key, cursor);
    // A cursor move keeps the anchor where the click put it; select() would also lay the whole text
    // out again.
    QMetaObject::invokeMethod(target_, "moveCursorSelection", Q_ARG(int, position));
    movedTo_ = alongLines ? position : -1;
    showCursor();
}

int SelectableTextKeys::positionFor(int key, int cursor) const {
    const QRectF line = textCursorBox(target_, cursor);
    const qreal lineEndX = target_->width();
    if (key == Qt::Key_Home) return textPositionAt(target_, {0, line.center().y()});
    if (key == Qt::Key_End) return textPositionAt(target_, {lineEndX, line.center().y()});
    const Reach reach = reachableLines();
    const qreal step = key == Qt::Key_Down || key == Qt::Key_Up ? line.height() : pageHeight();
    if (key == Qt::Key_Down || key == Qt::Key_PageDown) {
        if (line.top() < reach.last.top() - kScrollSlack)
            return textPositionAt(target_, {goalX_, std::min(line.center().y() + step, reach.last.center().y())});
        // From the last line on, to the end of the text, as text views do.
        if (reach.toEnd) return target_->property("length").toInt();
        return textPositionAt(target_, {lineEndX, reach.last.center().y()});
    }
    if (line.top() > reach.first.top() + kScrollSlack)
        return textPositionAt(target_, {goalX_, std::max(line.center().y() - step, reach.first.center().y())});
    if (reach.toStart) return 0;
    return textPositionAt(target_, {0, reach.first.center().y()});
}

// Past a clip that shows a text's first lines only (a block of eight), the selection goes no
// further than the last line it shows whole.
SelectableTextKeys::Reach SelectableTextKeys::reachableLines() const {
    const QRectF reachable = reachablePartOf(target_);
    const auto fits = [&](const QRectF& box) {
        return box.top() >= reachable.top() - kScrollSlack && box.bottom() <= reachable.bottom() + kScrollSlack;
    };
    Reach reach{textCursorBox(target_, 0), textCursorBox(target_, target_->property("length").toInt())};
    reach.toStart = fits(reach.first);
    if (!reach.toStart) reach.first = textLineAt(target_, reachable.top() + 1);
    if (!fits(reach.first)) reach.first = textLineAt(target_, reach.first.bottom() + 1);
    reach.toEnd = fits(reach.last);
    if (!reach.toEnd) reach.last = textLineAt(target_, reachable.bottom() - 1);
    if (!fits(reach.last)) reach.last = textLineAt(target_, reach.last.top() - 1);
    return reach;
}

// Scrolls each area around the text, the nearest first, just enough to show the cursor's line.
void SelectableTextKeys::showCursor() {
    const QRectF cursor = textCursorBox(target_, target_->property("cursorPosition").toInt());
    for (QQuickItem* area = scrollingAreaAround(target_); area; area = scrollingAreaAround(area)) {
        const QRectF inArea = target_->mapRectToItem(area, cursor);
        const qreal y = area->property("contentY").toReal();
        if (inArea.top() < 0) scrollAreaTo(area, y + inArea.top());
        else if (inArea.bottom() > area->height()) scrollAreaTo(area, y + inArea.bottom() - area->height());
    }
}

qreal SelectableTextKeys::lineHeight() const {
    const qreal cursorLine = textCursorBox(target_, target_->property("cursorPosition").toInt()).height();
    return cursorLine > 0 ? cursorLine : QFontMetricsF(target_->property("font").value<QFont>()).lineSpacing();
}

qreal SelectableTextKeys::pageHeight() const {
    const QQuickItem* area = scrollingAreaAround(target_);
    const qreal shown = visiblePartOf(area ? area : target_.data()).height();
    return std::max(lineHeight(), shown - lineHeight());
}

}  // namespace vantrel
