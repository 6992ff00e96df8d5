/*
 * Draws the outline from five stored values. Each setter goes through change(), whose signal
 * schedules a repaint, and paint() later reads the values afresh.
 */
#include "app/design/DashedOutline.h"

#include <algorithm>

#include <QPainter>
#include <QPen>

namespace vantrel {

DashedOutline::DashedOutline(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &DashedOutline::appearanceChanged, this, [this] { update(); });
}

template <class T>
void DashedOutline::change(T& field, const T& value) {
    // An equal value emits nothing, which spares a repaint. Setters clamp first, so -3 written
    // over 0 counts as equal.
    if (field == value) return;
    field = value;
    emit appearanceChanged();
}

void DashedOutline::setColor(const QColor& color) { change(color_, color); }
void DashedOutline::setLineWidth(qreal width) { change(lineWidth_, std::max<qreal>(width, 0)); }
void DashedOutline::setRadius(qreal radius) { change(radius_, std::max<qreal>(radius, 0)); }
void DashedOutline::setDash(qreal length) { change(dash_, std::max<qreal>(length, 0)); }
void DashedOutline::setGap(qreal length) { change(gap_, std::max<qreal>(length, 0)); }

void DashedOutline::paint(QPainter* painter) {
    // Past this check the line width is above zero, so the dash division is sound, and the inset
    // rectangle keeps a positive size.
    if (lineWidth_ <= 0 || color_.alpha() == 0 || width() <= lineWidth_ || height() <= lineWidth_) return;
    QPen pen(color_, lineWidth_);
    pen.setCapStyle(Qt::FlatCap);
    // With a line width of 2, a dash and gap of 4 become {2, 2}. If either is 0, the line stays
    // solid.
    if (dash_ > 0 && gap_ > 0) pen.setDashPattern({dash_ / lineWidth_, gap_ / lineWidth_});
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // The stroke is centred on the path: inset by half a line, it stays inside the item.
    const qreal inset = lineWidth_ / 2;
    const QRectF outline = boundingRect().adjusted(inset, inset, -inset, -inset);
    // A 40 by 20 item with a line width of 2 leaves 38 by 18, so the radius is at most 9.
    const qreal radius = std::min({radius_, outline.width() / 2, outline.height() / 2});
    painter->drawRoundedRect(outline, radius, radius);
}

}  // namespace vantrel
