/*
 * Draws the brand glyph and builds the icons from it. The calls nest: applicationIcon() collects
 * images from applicationIconImage(), which, like drawMark(), goes through drawDockIcon() to
 * drawGlyph(). Each level only works out a smaller rectangle for the next, and the painter's state
 * is saved and restored around every change.
 */
#include "app/design/BrandPainter.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace vantrel::BrandPainter {

namespace {

constexpr double kUnit = 1.0 / 64.0;
constexpr double kCornerRatio = 0.224;

}  // namespace

void drawGlyph(QPainter& painter, const QRectF& rect, const QColor& color, bool includeAccent) {
    const double ux = rect.width() * kUnit;
    const double uy = rect.height() * kUnit;
    // Maps grid units to the target: in a rectangle 128 wide, x = 32 lies 64 from its left edge.
    const auto at = [&](double gx, double gy) { return QPointF(rect.left() + gx * ux, rect.top() + gy * uy); };

    // Upper half of a disc of radius 28 about (32, 32), one cubic per quarter.
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.moveTo(at(4, 32));
    // The control points lie 28 * 0.5523 = 15.464 from the quarter's ends, the usual cubic
    // approximation of a circle: 32 - 15.464 = 16.536.
    path.cubicTo(at(4, 16.536), at(16.536, 4), at(32, 4));
    path.cubicTo(at(47.464, 4), at(60, 16.536), at(60, 32));
    path.lineTo(at(4, 32));
    path.closeSubpath();
    path.addRect(QRectF(at(29, 32), QSizeF(6 * ux, 22 * uy)));

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.fillPath(path, color);
    if (includeAccent) {
        const double radius = std::min(ux, uy) * 6;
        painter.setBrush(signalColor);
        // The dot reaches from y = 50 to 62 on a square grid and the stem ends at 54, so the dot
        // must be painted after the stem to cover its end.
        painter.drawEllipse(at(32, 56), radius, radius);
    }
    painter.restore();
}

void drawDockIcon(QPainter& painter, const QRectF& rect, bool includeBackground) {
    if (includeBackground) {
        QPainterPath background;
        background.addRoundedRect(rect, rect.width() * kCornerRatio, rect.height() * kCornerRatio);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.fillPath(background, paperColor);
        painter.restore();
    }
    const double side = std::min(rect.width(), rect.height()) * 0.5;
    const QRectF glyphRect(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    drawGlyph(painter, glyphRect, inkColor, true);
}

void drawMark(QPainter& painter, const QRectF& space) {
    const double side = std::min(space.width(), space.height());
    if (side <= 0) return;
    const QRectF square(space.center().x() - side / 2, space.center().y() - side / 2, side, side);
    drawDockIcon(painter, square, true);
}

QImage applicationIconImage(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and the margin is never painted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // At 512 pixels the margin is 38.4, which leaves a square of 435.2 and a glyph of 217.6.
    const double margin = side * 0.075;
    drawDockIcon(painter, QRectF(margin, margin, side - 2 * margin, side - 2 * margin), true);
    return image;
}

QIcon applicationIcon() {
    QIcon icon;
    // Every size is drawn afresh, not scaled from a larger one.
    for (int side : {16, 22, 24, 32, 48, 64, 128, 256, 512}) icon.addPixmap(QPixmap::fromImage(applicationIconImage(side)));
    return icon;
}

}  // namespace vantrel::BrandPainter
