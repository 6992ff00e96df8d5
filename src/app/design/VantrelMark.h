#pragma once

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace vantrel {

// The brand mark at a given size: the full icon in the square of the shorter side, centred. The
// variant ("light" or "dark") is carried for callers but does not change the drawing.
class VantrelMark : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(Variant variant READ variant WRITE setVariant NOTIFY variantChanged)

public:
    enum class Variant { Light, Dark };
    Q_ENUM(Variant)

    explicit VantrelMark(QQuickItem* parent = nullptr);

    qreal size() const { return size_; }
    void setSize(qreal size);
    Variant variant() const { return variant_; }
    void setVariant(Variant variant);

    void paint(QPainter* painter) override;

signals:
    void sizeChanged();
    void variantChanged();

private:
    qreal size_ = 0;
    Variant variant_ = Variant::Light;
};

}  // namespace vantrel
