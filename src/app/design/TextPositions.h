#pragma once

#include <QMetaObject>
#include <QPointF>
#include <QQuickItem>
#include <QRectF>

namespace vantrel {

// Where the characters of a TextEdit (or TextArea) lie, asked through its QML methods: the item's
// own class is private to Qt. Coordinates are the item's.

// The position of the character nearest `point`.
inline int textPositionAt(QQuickItem* text, QPointF point) {
    int position = 0;
    QMetaObject::invokeMethod(text, "positionAt", Q_RETURN_ARG(int, position), Q_ARG(qreal, point.x()),
                              Q_ARG(qreal, point.y()));
    return position;
}

// The box of the cursor at `position`: as tall as its line.
inline QRectF textCursorBox(QQuickItem* text, int position) {
    QRectF box;
    QMetaObject::invokeMethod(text, "positionToRectangle", Q_RETURN_ARG(QRectF, box), Q_ARG(int, position));
    return box;
}

// The box of the start of the line shown at height `y`: a line's end may map to the start of the
// line after it, its start always maps back to it.
inline QRectF textLineAt(QQuickItem* text, qreal y) { return textCursorBox(text, textPositionAt(text, {0, y})); }

}  // namespace vantrel
