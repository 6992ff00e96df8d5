#include "app/design/SelectionAutoScroll.h"

#include "app/design/ScrollingArea.h"
#include "app/design/TextPositions.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QQuickWindow>
#include <QStyleHints>

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

// Pixels a second: slow just past the edge, faster the further the pointer goes, never so fast
// that the lines fly by unread.
qreal speedFor(qreal distancePastEdge) { return std::min<qreal>(3000, 300 + 20 * std::abs(distancePastEdge)); }

}  // namespace

SelectionAutoScroll::SelectionAutoScroll(QObject* parent) : QObject(parent) {
    // About one step a frame.
    timer_.setInterval(16);
    connect(&timer_, &QTimer::timeout, this, &SelectionAutoScroll::scrollStep);
}

void SelectionAutoScroll::setTarget(QQuickItem* target) {
    if (target == target_) return;
    stop();
    held_ = false;
    if (target_) target_->removeEventFilter(this);
    target_ = target;
    if (target) target->installEventFilter(this);
    emit targetChanged();
}

bool SelectionAutoScroll::eventFilter(QObject* watched, QEvent* event) {
    if (watched != target_ || forwarding_) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* press = static_cast<QMouseEvent*>(event);
        stop();
        area_ = scrollingAreaAround(target_);
        // A press on a part of the text that is hidden is no drag from what the user sees.
        held_ = press->button() == Qt::LeftButton && visiblePartOf(target_).contains(press->scenePosition());
        pressedAt_ = press->scenePosition();
        dragging_ = false;
        return false;
    }
    case QEvent::MouseMove: {
        const auto* move = static_cast<QMouseEvent*>(event);
        if (!held_ || !(move->buttons() & Qt::LeftButton)) return false;
        pointer_ = move->scenePosition();
        modifiers_ = move->modifiers();
        // A hand that shakes while it clicks on a line at the edge makes no drag.
        const int threshold = QGuiApplication::styleHints()->startDragDistance();
        dragging_ = dragging_ || (pointer_ - pressedAt_).manhattanLength() >= threshold;
        if (!dragging_) return false;
        if (isPastAreaEdge()) {
            if (!timer_.isActive()) {
                sinceStep_.start();
                timer_.start();
            }
        } else {
            stop();
        }
        if (visiblePartOf(target_).contains(pointer_)) return false;
        // Past what the text shows, it selects up to the line in sight at that edge rather than
        // up to one that is hidden.
        moveTo(pointer_, modifiers_);
        return true;
    }
    case QEvent::MouseButtonRelease:
    case QEvent::UngrabMouse:
        held_ = false;
        stop();
        return false;
    default: return false;
    }
}

// Only past the edge of what the area shows does the drag scroll it: inside a box cut by the page
// around it, that is the page's edge, not the box's own.
bool SelectionAutoScroll::isPastAreaEdge() const {
    if (!area_) return false;
    const QRectF view = visiblePartOf(area_);
    return pointer_.y() < view.top() || pointer_.y() > view.bottom();
}

void SelectionAutoScroll::moveTo(QPointF scenePoint, Qt::KeyboardModifiers modifiers) {
    QQuickWindow* window = target_ ? target_->window() : nullptr;
    if (!window) return;
    // The part of the text in sight: within every area and clipping box around it (a block that
    // shows its first lines only).
    const QRectF shown = visiblePartOf(target_);
    // A sliver has no inside to move the point to.
    if (shown.width() <= 0 || shown.height() < 2) return;
    QPointF at(std::clamp(scenePoint.x(), shown.left(), shown.right()),
               std::clamp(scenePoint.y(), shown.top() + 1, shown.bottom() - 1));
    if (scenePoint.y() > shown.bottom()) at.setY(inLineInSight(at, shown, true));
    else if (scenePoint.y() < shown.top()) at.setY(inLineInSight(at, shown, false));
    QMouseEvent move(QEvent::MouseMove, target_->mapFromScene(at), at, window->mapToGlobal(at), Qt::NoButton,
                     Qt::LeftButton, modifiers, QPointingDevice::primaryPointingDevice());
    forwarding_ = true;
    QCoreApplication::sendEvent(target_, &move);
    forwarding_ = false;
}

// A height inside the line at `edge`, a point just inside the bottom (or top) edge of what the text
// shows, or inside the line before it where the edge cuts that line: the selection ends on a line
// the person sees whole, never on one of which the edge shows a sliver.
qreal SelectionAutoScroll::inLineInSight(QPointF edge, const QRectF& shown, bool bottom) const {
    const QRectF line = lineAt(edge.y());
    if (bottom && line.bottom() > shown.bottom() + kScrollSlack && lineAt(line.top() - 1).top() >= shown.top() - kScrollSlack)
        return line.top() - 1;
    if (!bottom && line.top() < shown.top() - kScrollSlack && lineAt(line.bottom() + 1).bottom() <= shown.bottom() + kScrollSlack)
        return line.bottom() + 1;
    return edge.y();
}

QRectF SelectionAutoScroll::lineAt(qreal sceneY) const {
    return target_->mapRectToScene(textLineAt(target_, target_->mapFromScene(QPointF(0, sceneY)).y()));
}

void SelectionAutoScroll::scrollStep() {
    // The release may have gone elsewhere (a popup that closed, a window that lost the pointer).
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) held_ = false;
    if (!target_ || !area_ || !held_ || !target_->isVisible() || !isPastAreaEdge()) return stop();
    const QRectF view = visiblePartOf(area_);
    const qreal past = pointer_.y() < view.top() ? pointer_.y() - view.top() : pointer_.y() - view.bottom();
    // Steps follow the time that passed, so that a busy frame does not slow the scroll down, but a
    // long stall does not make it jump either.
    const qreal seconds = std::min<qreal>(sinceStep_.restart() / 1000.0, 0.1);
    const qreal step = std::copysign(speedFor(past) * seconds, past);
    scrollAreaTo(area_, area_->property("contentY").toReal() + step);
    moveTo(pointer_, modifiers_);
    // At the end of the content there is nothing more to bring into view.
    const qreal end = past < 0 ? topExtentOf(area_) : bottomExtentOf(area_);
    if (std::abs(area_->property("contentY").toReal() - end) < kScrollSlack) stop();
}

void SelectionAutoScroll::stop() { timer_.stop(); }

}  // namespace vantrel
