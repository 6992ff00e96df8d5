#include "app/design/SelectionAutoScroll.h"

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

QRectF SelectionAutoScroll::view() const {
    return area_ ? area_->mapRectToScene(QRectF(0, 0, area_->width(), area_->height())) : QRectF();
}

bool SelectionAutoScroll::eventFilter(QObject* watched, QEvent* event) {
    if (watched != target_ || forwarding_) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* press = static_cast<QMouseEvent*>(event);
        stop();
        area_ = nullptr;
        for (QQuickItem* item = target_->parentItem(); item && !area_; item = item->parentItem())
            if (item->inherits("QQuickFlickable")) area_ = item;
        // A press on a part of the text the area hides is no drag from what the user sees.
        held_ = press->button() == Qt::LeftButton && area_ && view().contains(press->scenePosition());
        pressedAt_ = press->scenePosition();
        dragging_ = false;
        return false;
    }
    case QEvent::MouseMove: {
        const auto* move = static_cast<QMouseEvent*>(event);
        if (!held_ || !(move->buttons() & Qt::LeftButton) || !area_) return false;
        pointer_ = move->scenePosition();
        modifiers_ = move->modifiers();
        // A hand that shakes while it clicks on a line at the edge makes no drag.
        const int threshold = QGuiApplication::styleHints()->startDragDistance();
        dragging_ = dragging_ || (pointer_ - pressedAt_).manhattanLength() >= threshold;
        if (!dragging_) return false;
        const QRectF shown = view();
        if (pointer_.y() >= shown.top() && pointer_.y() <= shown.bottom()) {
            stop();
            return false;
        }
        if (!timer_.isActive()) {
            sinceStep_.start();
            timer_.start();
        }
        // The text selects up to the line at the edge rather than up to one it hides.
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

void SelectionAutoScroll::moveTo(QPointF scenePoint, Qt::KeyboardModifiers modifiers) {
    QQuickWindow* window = target_ ? target_->window() : nullptr;
    if (!window) return;
    // The part of the text in sight: within the area, and within any box between them that clips
    // it (a block that shows its first lines only).
    QRectF shown = view();
    for (QQuickItem* item = target_->parentItem(); item && item != area_; item = item->parentItem())
        if (item->clip()) shown &= item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    if (shown.isEmpty()) return;
    const QPointF atEdge(std::clamp(scenePoint.x(), shown.left(), shown.right()),
                         std::clamp(scenePoint.y(), shown.top() + 1, shown.bottom() - 1));
    QMouseEvent move(QEvent::MouseMove, target_->mapFromScene(atEdge), atEdge, window->mapToGlobal(atEdge),
                     Qt::NoButton, Qt::LeftButton, modifiers, QPointingDevice::primaryPointingDevice());
    forwarding_ = true;
    QCoreApplication::sendEvent(target_, &move);
    forwarding_ = false;
}

void SelectionAutoScroll::scrollStep() {
    // The release may have gone elsewhere (a popup that closed, a window that lost the pointer).
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) held_ = false;
    if (!target_ || !area_ || !held_ || !target_->isVisible()) return stop();
    const QRectF shown = view();
    const qreal past = pointer_.y() < shown.top() ? pointer_.y() - shown.top() : pointer_.y() - shown.bottom();
    if (pointer_.y() >= shown.top() && pointer_.y() <= shown.bottom()) return stop();
    // Steps follow the time that passed, so that a busy frame does not slow the scroll down, but a
    // long stall does not make it jump either.
    const qreal seconds = std::min<qreal>(sinceStep_.restart() / 1000.0, 0.1);
    const qreal step = std::copysign(speedFor(past) * seconds, past);

    const qreal originY = area_->property("originY").toReal();
    const qreal top = originY - area_->property("topMargin").toReal();
    const qreal bottom = std::max(top, originY + area_->property("contentHeight").toReal() +
                                           area_->property("bottomMargin").toReal() - area_->height());
    const qreal was = area_->property("contentY").toReal();
    const qreal now = std::clamp(was + step, top, bottom);
    if (now != was) area_->setProperty("contentY", now);
    moveTo(pointer_, modifiers_);
    // At the end of the content there is nothing more to bring into view.
    if (now == (past < 0 ? top : bottom)) stop();
}

void SelectionAutoScroll::stop() { timer_.stop(); }

}  // namespace vantrel
