#include "app/design/ScrollingArea.h"

#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

bool isScrollingArea(const QQuickItem* item) { return item->inherits("QQuickFlickable"); }

QRectF sceneBoxOf(const QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

}  // namespace

QQuickItem* scrollingAreaAround(const QQuickItem* item) {
    for (QQuickItem* up = item ? item->parentItem() : nullptr; up; up = up->parentItem())
        if (isScrollingArea(up)) return up;
    return nullptr;
}

QRectF visiblePartOf(const QQuickItem* item) {
    QRectF shown = sceneBoxOf(item);
    // A scrolling area shows only its own box of its content, whether or not it clips: what lies
    // outside is under the page's other parts.
    for (const QQuickItem* up = item->parentItem(); up; up = up->parentItem())
        if (up->clip() || isScrollingArea(up)) shown &= sceneBoxOf(up);
    if (const QQuickWindow* window = item->window()) shown &= QRectF(QPointF(0, 0), window->size());
    return shown;
}

QRectF reachablePartOf(const QQuickItem* item) {
    QRectF reachable(0, 0, item->width(), item->height());
    for (const QQuickItem* up = item->parentItem(); up && !isScrollingArea(up); up = up->parentItem())
        if (up->clip()) reachable &= up->mapRectToItem(item, QRectF(0, 0, up->width(), up->height()));
    return reachable;
}

qreal topExtentOf(const QQuickItem* area) {
    return area->property("originY").toReal() - area->property("topMargin").toReal();
}

qreal bottomExtentOf(const QQuickItem* area) {
    const qreal end = area->property("originY").toReal() + area->property("contentHeight").toReal() +
                      area->property("bottomMargin").toReal();
    return std::max(topExtentOf(area), end - area->height());
}

void stopFlickOf(QQuickItem* area) {
    if (area->property("flicking").toBool()) QMetaObject::invokeMethod(area, "cancelFlick");
}

bool scrollAreaTo(QQuickItem* area, qreal contentY) {
    stopFlickOf(area);
    const qreal was = area->property("contentY").toReal();
    const qreal now = std::clamp(contentY, topExtentOf(area), bottomExtentOf(area));
    if (now != was) area->setProperty("contentY", now);
    // Half a pixel either way is the rounding of laid-out positions, no move to see.
    return std::abs(now - was) >= kScrollSlack;
}

}  // namespace vantrel
