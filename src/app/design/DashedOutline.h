#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace vantrel {

// A dashed rounded-rectangle outline drawn inside the item's bounds. Dash and gap are lengths in
// points; Qt pens count dashes in pen widths, so they are converted here.
class DashedOutline : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY appearanceChanged)
    Q_PROPERTY(qreal lineWidth READ lineWidth WRITE setLineWidth NOTIFY appearanceChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY appearanceChanged)
    Q_PROPERTY(qreal dash READ dash WRITE setDash NOTIFY appearanceChanged)
    Q_PROPERTY(qreal gap READ gap WRITE setGap NOTIFY appearanceChanged)

public:
    explicit DashedOutline(QQuickItem* parent = nullptr);

    void paint(QPainter* painter) override;

    QColor color() const { return color_; }
    void setColor(const QColor& color);
    qreal lineWidth() const { return lineWidth_; }
    void setLineWidth(qreal width);
    qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    qreal dash() const { return dash_; }
    void setDash(qreal length);
    qreal gap() const { return gap_; }
    void setGap(qreal length);

signals:
    void appearanceChanged();

private:
    template <class T>
    void change(T& field, const T& value);

    QColor color_ = Qt::black;
    qreal lineWidth_ = 1;
    qreal radius_ = 0;
    qreal dash_ = 4;
    qreal gap_ = 4;
};

}  // namespace vantrel
