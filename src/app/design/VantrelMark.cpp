/*
 * Paints the mark through BrandPainter over the item's whole rectangle and signals changes of size
 * and variant.
 */
#include "app/design/VantrelMark.h"

#include <QPainter>

#include "app/design/BrandPainter.h"

namespace vantrel {

VantrelMark::VantrelMark(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void VantrelMark::setSize(qreal size) {
    if (qFuzzyCompare(size_, size)) return;
    size_ = size;
    // Only the implicit size follows the property; paint() uses the actual width and height, which
    // a layout may set differently.
    setImplicitSize(size, size);
    emit sizeChanged();
    update();
}

void VantrelMark::setVariant(Variant variant) {
    if (variant_ == variant) return;
    variant_ = variant;
    emit variantChanged();
}

void VantrelMark::paint(QPainter* painter) {
    BrandPainter::drawMark(*painter, QRectF(0, 0, width(), height()));
}

}  // namespace vantrel
