#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace vantrel {

// Keeps a drag selection in a selectable text to what the text shows, and scrolls the area around
// it while the drag is held past that area's top or bottom edge, carrying the selection along to
// the lines that come into view, as text views do.
//
// The text's own handling of the drag is kept: a move past the edge of what the text shows (the
// edge of the area, or of a box that shows its first lines only) reaches it as a move at that edge,
// inside the last line there that the person sees whole, so the selection never takes in a line
// that is hidden or shows but a sliver. While the pointer rests past the edge of what the nearest
// scrolling area shows, a timer scrolls that area and repeats that move over what scrolled in; the
// speed grows with the distance past the edge. Only a drag that began in sight scrolls: a click, or
// a press without a move past the edge, leaves the area where it is.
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
    bool isPastAreaEdge() const;
    // Hands the text a move to `scenePoint`, held inside what it shows.
    void moveTo(QPointF scenePoint, Qt::KeyboardModifiers modifiers);
    qreal inLineInSight(QPointF edge, const QRectF& shown, bool bottom) const;
    // The box of the line of the text shown at `sceneY`, in scene coordinates.
    QRectF lineAt(qreal sceneY) const;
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
