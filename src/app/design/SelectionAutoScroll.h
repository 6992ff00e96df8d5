#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace vantrel {

// Scrolls the area around a selectable text while a drag selection is held past its top or bottom
// edge, and carries the selection along to the lines that come into view, as text views do.
//
// The text's own handling of the drag is kept: a move past the edge reaches it as a move at the
// edge, so the selection ends on a line in sight, and while the pointer rests there a timer scrolls
// the nearest Flickable around the text and repeats that move over what scrolled in. The speed
// grows with the distance past the edge. Only a drag that began in sight scrolls: a click, or a
// press without a move past the edge, leaves the area where it is.
class SelectionAutoScroll : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The TextEdit (or TextArea) whose drag selection is followed.
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged)

public:
    explicit SelectionAutoScroll(QObject* parent = nullptr);

    QQuickItem* target() const { return target_; }
    void setTarget(QQuickItem* target);

signals:
    void targetChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The part of the window the area shows, in scene coordinates.
    QRectF view() const;
    // Hands the text a move to `scenePoint`, held inside the view.
    void moveTo(QPointF scenePoint, Qt::KeyboardModifiers modifiers);
    void scrollStep();
    void stop();

    QPointer<QQuickItem> target_;
    QPointer<QQuickItem> area_;
    QTimer timer_;
    QElapsedTimer sinceStep_;
    bool held_ = false;
    bool dragging_ = false;
    QPointF pressedAt_;  // scene coordinates
    bool forwarding_ = false;
    QPointF pointer_;  // scene coordinates
    Qt::KeyboardModifiers modifiers_;
};

}  // namespace vantrel
