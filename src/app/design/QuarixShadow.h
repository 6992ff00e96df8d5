#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

namespace vantrel {

// A soft drop shadow under a rounded rectangle of the item's own size: the blurred shape is drawn
// once into a small image (at the window's device pixel ratio) and stretched as a nine-patch, so a
// card of any size costs one tiny texture and no effect pass. Its parameters read like the classic
// drop-shadow effect's: a blur radius with samples = 2 × radius + 1, and offsets rounded to whole
// points. It draws with the scene graph's plain image nodes, so the software renderer shows it too.
class QuarixShadow : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY cornerRadiusChanged)
    Q_PROPERTY(qreal horizontalOffset READ horizontalOffset WRITE setHorizontalOffset NOTIFY horizontalOffsetChanged)
    Q_PROPERTY(qreal verticalOffset READ verticalOffset WRITE setVerticalOffset NOTIFY verticalOffsetChanged)

public:
    explicit QuarixShadow(QQuickItem* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);
    qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    qreal cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(qreal cornerRadius);
    qreal horizontalOffset() const { return horizontalOffset_; }
    void setHorizontalOffset(qreal offset);
    qreal verticalOffset() const { return verticalOffset_; }
    void setVerticalOffset(qreal offset);

    // The shadow of a `shape` rectangle with rounded corners, blurred by `blur`, inside an image of
    // `size`; every length in device pixels. Shared by every item that asks for the same one.
    static QImage shadowImage(QSize size, QRectF shape, qreal corner, qreal blur, const QColor& color);

signals:
    void colorChanged();
    void radiusChanged();
    void cornerRadiusChanged();
    void horizontalOffsetChanged();
    void verticalOffsetChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    template <typename T>
    void assign(T& member, const T& value, void (QuarixShadow::*changed)());

    QColor color_{0, 0, 0, 0};
    qreal radius_ = 0;
    qreal cornerRadius_ = 0;
    qreal horizontalOffset_ = 0;
    qreal verticalOffset_ = 0;
};

}  // namespace vantrel
