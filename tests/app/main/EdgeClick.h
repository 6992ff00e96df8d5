#pragma once

// A click on a control that lies half under an edge of its scrolling area, on the half that shows,
// as a person clicks it; and whether anything scrolled since. A click never scrolls: a second click
// at the same point must hit the same control.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QVariant>
#include <QVariantList>

#include "main/FocusCheck.h"
#include "main/ScreenTestSupport.h"

namespace vantrel::testing {

enum class Edge { top, bottom };

inline const char* edgeName(Edge edge) { return edge == Edge::top ? "top" : "bottom"; }

// How far a Flickable (a ListView's too) scrolls up and down.
inline qreal topExtent(const QQuickItem* area) {
    return area->property("originY").toReal() - area->property("topMargin").toReal();
}
inline qreal bottomExtent(const QQuickItem* area) {
    const qreal end = area->property("originY").toReal() + area->property("contentHeight").toReal() +
                      area->property("bottomMargin").toReal();
    return std::max(topExtent(area), end - area->height());
}

// Scrolls `area` so that the middle of `control` lies on the area's edge, or `inset` inside it where
// a bar along the edge covers the area; false when the area cannot scroll that far (the control is
// near an end of the content), and nothing moves then.
inline bool placeOnEdge(QQuickItem* area, QQuickItem* control, Edge edge, qreal inset = 0) {
    const qreal middle = control->mapToItem(area, QPointF(0, control->height() / 2)).y();
    const qreal line = edge == Edge::top ? inset : area->height() - inset;
    const qreal y = area->property("contentY").toReal() + middle - line;
    if (y < topExtent(area) - 0.5 || y > bottomExtent(area) + 0.5) return false;
    // On a whole pixel, as the wheel leaves a page.
    area->setProperty("contentY", std::round(y));
    return true;
}

// The part of the item a person sees: inside the window and every clipping item around it.
inline QRectF shownPart(const QQuickItem* item) {
    QRectF shown = sceneBox(item);
    for (const QQuickItem* up = item->parentItem(); up; up = up->parentItem())
        if (up->clip()) shown &= sceneBox(up);
    if (item->window()) shown &= QRectF(0, 0, item->window()->width(), item->window()->height());
    return shown;
}

// Whether a person meets the scroll bar where it lies: it shows, or it has something to scroll and
// shows once the pointer rests on it. A bar that neither shows nor scrolls is nothing to a person,
// who clicks what lies under it.
inline bool metScrollBar(const QQuickItem* bar) {
    if (!bar->isVisible() || bar->opacity() <= 0) return false;
    const auto* handle = bar->property("contentItem").value<QQuickItem*>();
    if (handle && handle->isVisible() && handle->opacity() > 0) return true;
    return bar->property("interactive").toBool() && bar->property("size").toReal() < 1.0;
}

// Whether a scroll bar of the window that a person meets (see metScrollBar) lies over the point
// (scene coordinates), where a click would go to the bar and not to what lies under it.
inline bool coveredByScrollBar(QQuickItem* item, QPointF point) {
    if (!item->isVisible()) return false;
    if (item->inherits("QQuickScrollBar") && metScrollBar(item) && sceneBox(item).contains(point)) return true;
    for (QQuickItem* child : item->childItems())
        if (coveredByScrollBar(child, point)) return true;
    return false;
}

// How far a scroll bar a person meets lying along the area's edge covers it (a table's sideways bar
// at its foot): the visible edge is that far inside.
inline qreal edgeInset(QQuickItem* area, Edge edge) {
    const QRectF box = sceneBox(area);
    qreal inset = 0;
    std::vector<QQuickItem*> pending = {area->window()->contentItem()};
    while (!pending.empty()) {
        QQuickItem* item = pending.back();
        pending.pop_back();
        if (!item->isVisible()) continue;
        if (item->inherits("QQuickScrollBar") && item->property("orientation").toInt() == Qt::Horizontal &&
            metScrollBar(item)) {
            const QRectF bar = sceneBox(item);
            if (bar.right() > box.left() && bar.left() < box.right()) {
                if (edge == Edge::bottom && bar.top() < box.bottom() && bar.bottom() >= box.bottom() - 1)
                    inset = std::max(inset, box.bottom() - bar.top());
                if (edge == Edge::top && bar.bottom() > box.top() && bar.top() <= box.top() + 1)
                    inset = std::max(inset, bar.bottom() - box.top());
            }
        }
        for (QQuickItem* child : item->childItems()) pending.push_back(child);
    }
    return inset;
}

// Waits until `control` stands still in `area`: a list makes the rows that a scroll brings into its
// view and its cache over the next frames, and lays out the rows after each one it makes. A list
// may also destroy the row that holds the control: false when either is gone.
inline bool waitUntilLaidOut(QQuickItem* area, QQuickItem* control) {
    const QPointer<QQuickItem> shownArea(area);
    const QPointer<QQuickItem> shownControl(control);
    const bool steady = waitUntilSteady(area->window(), [shownArea, shownControl] {
        if (!shownArea || !shownControl) return QVariant();
        return QVariant(QVariantList{shownControl->mapToItem(shownArea, QPointF(0, 0)), shownArea->property("contentY")});
    });
    return steady && shownArea && shownControl;
}

// Scrolls `area` until `control` lies half under its edge (see placeOnEdge) and gives the middle of
// the half that shows, clear of any scroll bar, where a person clicks it; nothing when the area
// cannot scroll so or too little of the control would show.
inline std::optional<QPoint> halfUnderEdge(QQuickItem* area, QQuickItem* control, Edge edge) {
    const qreal inset = edgeInset(area, edge);
    if (control->height() < 8) return std::nullopt;
    // A list lays out the rows it makes for the new place, which may move the row again: placed
    // until it stays.
    for (int placing = 0;; ++placing) {
        if (!placeOnEdge(area, control, edge, inset)) return std::nullopt;
        const QPointer<QQuickItem> shownArea(area);
        const QPointer<QQuickItem> shownControl(control);
        if (!waitUntilLaidOut(area, control) && (!shownArea || !shownControl)) return std::nullopt;
        const qreal middle = control->mapToItem(area, QPointF(0, control->height() / 2)).y();
        if (std::abs(middle - (edge == Edge::top ? inset : area->height() - inset)) < 1) break;
        if (placing == 4) return std::nullopt;
    }
    QRectF shown = shownPart(control) & sceneBox(area).adjusted(0, edge == Edge::top ? inset : 0, 0,
                                                                  edge == Edge::bottom ? -inset : 0);
    if (shown.height() < 4 || shown.height() > control->height() - 4 || shown.width() < 4) return std::nullopt;
    if (coveredByScrollBar(area->window()->contentItem(), shown.center())) return std::nullopt;
    return shown.center().toPoint();
}

// The point `distance` pixels inside the visible edge of `area`, on the part of `control` that
// shows there, clear of any scroll bar: where a person clicks a control the edge cuts, right by the
// edge. Nothing when the control does not reach that far or a bar lies over the point.
inline std::optional<QPoint> byTheEdge(QQuickItem* area, QQuickItem* control, Edge edge, int distance) {
    const qreal inset = edgeInset(area, edge);
    const QRectF box = sceneBox(area);
    const QRectF shown = shownPart(control) & box.adjusted(0, edge == Edge::top ? inset : 0, 0,
                                                           edge == Edge::bottom ? -inset : 0);
    if (shown.width() < 4) return std::nullopt;
    // Pixel rows: the edge's own row is the first inside it.
    const int y = edge == Edge::top ? int(std::ceil(box.top() + inset)) + distance - 1
                                    : int(std::floor(box.bottom() - inset)) - distance;
    const QPoint at(int(shown.center().x()), y);
    if (!shown.contains(QPointF(at) + QPointF(0.5, 0.5))) return std::nullopt;
    if (coveredByScrollBar(area->window()->contentItem(), at)) return std::nullopt;
    return at;
}

// Names the item and the items around it, innermost first: "QQuickScrollBar in auditPage in …".
inline QString itemPath(const QQuickItem* item) {
    if (!item) return QStringLiteral("nothing");
    QStringList names;
    for (const QQuickItem* up = item; up && names.size() < 4; up = up->parentItem()) names.append(focusName(up));
    return names.join(QStringLiteral(" in "));
}

// What took a press aimed at `control` when something lying over the control did, or an empty
// text when the press went to the control, to a part of it or (for a control that leaves presses
// to what holds it, such as a text that only shows) to what holds it.
inline QString pressMissed(const QQuickItem* control, const QQuickItem* taker) {
    if (!taker) return {};
    if (taker == control || control->isAncestorOf(taker) || taker->isAncestorOf(control)) return {};
    return QStringLiteral("the press went to ") + itemPath(taker);
}

// A click at `at` as a person's, press and release; what took the press (the item that grabbed
// the pointer), or null when nothing did.
inline QPointer<QQuickItem> clickAndTakePress(QQuickWindow* window, QPoint at) {
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at);
    QPointer<QQuickItem> taker = window->mouseGrabberItem();
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at);
    return taker;
}

// Where a scrolling thing of the window stands, in pixels: a flickable's content, or a scroll bar of
// its own (one that moves no flickable, such as a table's sideways bar).
struct ScrollPlace {
    QPointer<QQuickItem> item;
    QString name;
    QPointF at;
};

// How far into what it scrolls a scroll bar stands, in pixels: its position is a fraction of the
// whole, of which its size is the part shown, as long as the bar.
inline QPointF scrollBarPlace(const QQuickItem* bar) {
    const qreal length = bar->property("orientation").toInt() == Qt::Horizontal ? bar->width() : bar->height();
    const qreal size = bar->property("size").toReal();
    return QPointF(bar->property("position").toReal() * (size > 0 ? length / size : length), 0);
}

// Whether the scroll bar is a flickable's own or a scroll view's, which only follows its flickable.
inline bool movesAFlickable(const QQuickItem* bar) {
    const QQuickItem* holder = bar->parentItem();
    return holder && (holder->inherits("QQuickFlickable") || holder->inherits("QQuickScrollView"));
}

inline void collectScrollPlaces(QQuickItem* item, std::vector<ScrollPlace>& into) {
    if (!item->isVisible()) return;
    if (item->inherits("QQuickFlickable")) {
        into.push_back({item, focusName(item),
                        QPointF(item->property("contentX").toReal(), item->property("contentY").toReal())});
    } else if (item->inherits("QQuickScrollBar") && !movesAFlickable(item)) {
        into.push_back({item, focusName(item), scrollBarPlace(item)});
    }
    for (QQuickItem* child : item->childItems()) collectScrollPlaces(child, into);
}

// Every scrolling thing the window shows, popups' included, and where it stands.
inline std::vector<ScrollPlace> scrollPlaces(QQuickWindow* window) {
    std::vector<ScrollPlace> places;
    collectScrollPlaces(window->contentItem(), places);
    return places;
}

// What scrolled since `before` was taken, one line each, or an empty text. What went away or was
// hidden meanwhile does not count, nor a flickable whose content shrank under the place it stood
// at, which the flickable had to leave.
inline QString scrolledSince(const std::vector<ScrollPlace>& before) {
    QStringList moved;
    for (const ScrollPlace& place : before) {
        QQuickItem* item = place.item;
        if (!item || !item->isVisible() || !item->window()) continue;
        const bool flickable = item->inherits("QQuickFlickable");
        const QPointF now = flickable ? QPointF(item->property("contentX").toReal(), item->property("contentY").toReal())
                                      : scrollBarPlace(item);
        if (std::abs(now.x() - place.at.x()) < 0.5 && std::abs(now.y() - place.at.y()) < 0.5) continue;
        if (flickable && place.at.y() > bottomExtent(item) + 0.5) continue;
        moved.append(QStringLiteral("%1 scrolled from %2,%3 to %4,%5")
                         .arg(place.name)
                         .arg(place.at.x())
                         .arg(place.at.y())
                         .arg(now.x())
                         .arg(now.y()));
    }
    return moved.join(QStringLiteral("; "));
}

// Waits until nothing of the window scrolls any more: three frames alike.
inline bool waitUntilScrollingRests(QQuickWindow* window) {
    return waitUntilSteady(window, [window] {
        QStringList places;
        for (const ScrollPlace& place : scrollPlaces(window))
            places.append(QStringLiteral("%1:%2,%3").arg(place.name).arg(place.at.x()).arg(place.at.y()));
        return QVariant(places.join(QLatin1Char(';')));
    });
}

// A key and its modifiers, named for the failure messages.
struct KeyPress {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* name;
};

// Presses the keys in turn until `area` reaches the end they scroll to (down or up); each press
// must move the area that way and leave the focus on it, ringed.
inline void pressUntilTheEnd(QQuickWindow* window, QQuickItem* area, const std::vector<KeyPress>& presses, bool down,
                             const std::string& where) {
    const auto contentY = [&] { return area->property("contentY").toReal(); };
    const auto atEnd = [&] { return std::abs(contentY() - (down ? bottomExtent(area) : topExtent(area))) < 0.5; };
    for (int press = 0; press < 100 && !atEnd(); ++press) {
        const KeyPress& key = presses[press % presses.size()];
        const qreal from = contentY();
        QTest::keyClick(window, key.key, key.modifiers);
        EXPECT_TRUE(waitUntil([&] { return down ? contentY() > from : contentY() < from; }))
            << where << ", " << key.name << " " << press + 1 << " left the area at " << from;
        ASSERT_EQ(window->activeFocusItem(), area)
            << where << ", " << key.name << " moved the focus to " << focusName(window->activeFocusItem()).toStdString();
        ASSERT_TRUE(waitUntil([&] { return focusFault(window).isEmpty(); }))
            << where << ", " << key.name << ": " << focusFault(window).toStdString();
    }
    EXPECT_TRUE(atEnd()) << where << ": the keys stopped at " << contentY();
}

}  // namespace vantrel::testing
