#pragma once

// The pointer over a text item (TextEdit, TextInput, Text): where its characters lie in the window,
// which one a point is over, a drag across them as a hand makes it, and what it selected.

#include <gtest/gtest.h>

#include <QMetaObject>
#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QTest>

#include "main/ScreenTestSupport.h"

namespace vantrel::testing {

// The box of the character at `position`, in the window's coordinates.
inline QRectF characterBox(QQuickItem* text, int position) {
    QRectF box;
    QMetaObject::invokeMethod(text, "positionToRectangle", Q_RETURN_ARG(QRectF, box), Q_ARG(int, position));
    return text->mapRectToScene(box);
}

// The position of the character under a point of the window.
inline int characterAt(QQuickItem* text, QPointF scenePoint) {
    const QPointF at = text->mapFromScene(scenePoint);
    int position = -1;
    QMetaObject::invokeMethod(text, "positionAt", Q_RETURN_ARG(int, position), Q_ARG(qreal, at.x()),
                              Q_ARG(qreal, at.y()));
    return position;
}

// Presses the left button at `from`, moves to `to` in small steps and lets go there.
inline void dragAcross(QQuickWindow* window, QPointF from, QPointF to, int steps = 12) {
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from.toPoint());
    for (int step = 1; step <= steps; ++step) QTest::mouseMove(window, (from + (to - from) * step / steps).toPoint());
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to.toPoint());
}

// Whether `text`, which shows `shown`, has selected just the characters from the one under `from`
// up to the one under `to`, as a drag between the two points selects them.
inline ::testing::AssertionResult selectsFromTo(QQuickItem* text, const QString& shown, QPointF from, QPointF to) {
    const int start = characterAt(text, from);
    const int end = characterAt(text, to);
    if (start >= end)
        return ::testing::AssertionFailure() << "the points lie over characters " << start << " and " << end
                                             << ", not one after the other";
    const QString selected = text->property("selectedText").toString();
    const QString between = shown.mid(start, end - start);
    if (selected != between)
        return ::testing::AssertionFailure() << "selected \"" << selected.toStdString() << "\", not characters "
                                             << start << " to " << end << " (\"" << between.toStdString() << "\")";
    return ::testing::AssertionSuccess();
}

// Scrolls `area` (a Flickable) until only a strip `shown` pixels high of `text` lies in view at its
// bottom edge (at its top edge where the content does not reach so far up), clicks into that strip,
// and gives how far the click moved the area: 0 when it left the area where it was.
inline qreal scrollFromClickOnCutText(QQuickWindow* window, QQuickItem* area, QQuickItem* text, qreal shown = 12) {
    const auto contentY = [area] { return area->property("contentY").toReal(); };
    const auto settled = [&] { return waitUntilSteady(window, [&] { return QVariant(contentY()); }); };
    const auto box = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    const QRectF view = box(area);
    const qreal top = area->property("originY").toReal() - area->property("topMargin").toReal();
    const qreal cutAtBottom = contentY() + box(text).top() - (view.bottom() - shown);
    const bool atBottom = cutAtBottom >= top;
    area->setProperty("contentY", atBottom ? cutAtBottom : contentY() + box(text).bottom() - (view.top() + shown));
    if (!settled()) return -1;
    const qreal before = contentY();
    const QPointF inStrip(box(text).left() + 4, atBottom ? view.bottom() - shown / 2 : view.top() + shown / 2);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, inStrip.toPoint());
    if (!settled()) return -1;
    return contentY() - before;
}

}  // namespace vantrel::testing
