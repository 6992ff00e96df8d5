#pragma once

#include <QQuickItem>
#include <QRectF>

namespace vantrel {

// The scrolling areas (Flickables, ListViews, a ScrollView's area) around an item, read and moved
// through their QML properties.

// The nearest scrolling area that holds `item`, or null.
QQuickItem* scrollingAreaAround(const QQuickItem* item);

// The part of `item` that the window shows, in scene coordinates: its box less what every
// scrolling area and clipping item around it, and the window's edges, cut off.
QRectF visiblePartOf(const QQuickItem* item);

// The part of `item` that scrolling can bring into view, in its own coordinates: its box less
// what a clipping item between it and its scrolling area cuts off for good (a block that shows
// its first lines only).
QRectF reachablePartOf(const QQuickItem* item);

// Half a pixel either way: positions of laid-out items are not always whole.
inline constexpr qreal kScrollSlack = 0.5;

// How far `area` scrolls up and down: the least and the greatest contentY it takes.
qreal topExtentOf(const QQuickItem* area);
qreal bottomExtentOf(const QQuickItem* area);

// Stops a flick of `area` where it is: a wheel turn flicks an area on for a moment, which would
// carry it on from wherever a key or a drag then sets it.
void stopFlickOf(QQuickItem* area);

// Scrolls `area` to `contentY`, kept within its extents, stopping a flick the wheel began; whether
// the area moved by half a pixel or more.
bool scrollAreaTo(QQuickItem* area, qreal contentY);

}  // namespace vantrel
