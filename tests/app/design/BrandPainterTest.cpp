#include <gtest/gtest.h>

#include <functional>

#include <QImage>
#include <QPainter>

#include "app/design/BrandPainter.h"

namespace vantrel {
namespace {

namespace Brand = BrandPainter;

QImage drawn(int width, int height, const std::function<void(QPainter&)>& draw) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    draw(painter);
    painter.end();
    return image;
}

double rowCoverage(const QImage& image, int y) {
    double sum = 0;
    for (int x = 0; x < image.width(); ++x) sum += qAlpha(image.pixel(x, y)) / 255.0;
    return sum;
}

bool sameColour(QRgb pixel, const QColor& colour) {
    return qAlpha(pixel) == 255 && qAbs(qRed(pixel) - colour.red()) <= 1 && qAbs(qGreen(pixel) - colour.green()) <= 1 &&
           qAbs(qBlue(pixel) - colour.blue()) <= 1;
}

// How many pixels of a row (or column) show the colour, fully opaque.
int run(const QImage& image, const QColor& colour, int fixed, bool alongRow) {
    int count = 0;
    const int length = alongRow ? image.width() : image.height();
    for (int i = 0; i < length; ++i) {
        if (sameColour(alongRow ? image.pixel(i, fixed) : image.pixel(fixed, i), colour)) ++count;
    }
    return count;
}

TEST(BrandPainter, MenuBarGlyphHasA1Point69Stem) {
    // At 18 px one grid unit is 0.28125 px, so the 6-unit stem is 1.6875 px wide.
    const QImage glyph = drawn(18, 18, [](QPainter& p) { Brand::drawGlyph(p, QRectF(0, 0, 18, 18), Qt::black, false); });
    EXPECT_NEAR(rowCoverage(glyph, 12), 1.6875, 0.03);  // grid y ≈ 43, inside the stem
    EXPECT_GT(rowCoverage(glyph, 8), 14.0);             // the dome's flat edge spans 56 units
    EXPECT_DOUBLE_EQ(rowCoverage(glyph, 0), 0.0);       // the dome starts 4 units down
    EXPECT_DOUBLE_EQ(rowCoverage(glyph, 17), 0.0);      // the stem ends at 54 units, no dot
}

TEST(BrandPainter, AccentDotSitsBelowTheStemOnlyWhenAsked) {
    const auto glyph = [](bool accent) {
        return drawn(64, 64, [accent](QPainter& p) { Brand::drawGlyph(p, QRectF(0, 0, 64, 64), Brand::inkColor, accent); });
    };
    const QImage with = glyph(true);
    const QImage without = glyph(false);
    EXPECT_TRUE(sameColour(with.pixel(32, 56), Brand::signalColor));
    EXPECT_TRUE(sameColour(with.pixel(32, 60), Brand::signalColor));
    EXPECT_TRUE(sameColour(with.pixel(32, 45), Brand::inkColor));
    EXPECT_EQ(qAlpha(without.pixel(32, 60)), 0);
    EXPECT_TRUE(sameColour(without.pixel(32, 50), Brand::inkColor));
}

TEST(BrandPainter, NonSquareGlyphStretchesButKeepsTheDotRound) {
    // 128 × 64: ux = 2, uy = 1. The stem doubles in width; the dot's radius is 6 of the smaller unit.
    const QImage glyph =
        drawn(128, 64, [](QPainter& p) { Brand::drawGlyph(p, QRectF(0, 0, 128, 64), Brand::inkColor, true); });
    EXPECT_NEAR(run(glyph, Brand::inkColor, 40, true), 12, 1);        // stem 6 units × 2
    // The dot's opaque core is 12 px across both ways (its rim is anti-aliased), not 24 wide.
    const int dotWidth = run(glyph, Brand::signalColor, 56, true);
    EXPECT_NEAR(dotWidth, 11, 1.5);
    EXPECT_EQ(run(glyph, Brand::signalColor, 64, false), dotWidth);
    EXPECT_NEAR(run(glyph, Brand::inkColor, 31, true), 112, 2);       // dome edge 56 units × 2
}

TEST(BrandPainter, DockIconFillsTheRectangleWithClearCorners) {
    const auto icon = [](bool background) {
        return drawn(200, 100, [background](QPainter& p) { Brand::drawDockIcon(p, QRectF(0, 0, 200, 100), background); });
    };
    const QImage full = icon(true);
    // Corner radii 44.8 × 22.4: the very corners stay clear, the edge middles are paper.
    for (const QPoint corner : {QPoint(1, 1), QPoint(198, 1), QPoint(1, 98), QPoint(198, 98)})
        EXPECT_EQ(qAlpha(full.pixel(corner)), 0) << corner.x() << "," << corner.y();
    EXPECT_TRUE(sameColour(full.pixel(100, 1), Brand::paperColor));
    EXPECT_TRUE(sameColour(full.pixel(1, 50), Brand::paperColor));
    // The glyph is a 50 × 50 square in the middle: its dome top is at y 25 + 4 × 50/64.
    EXPECT_TRUE(sameColour(full.pixel(100, 32), Brand::inkColor));
    EXPECT_TRUE(sameColour(full.pixel(100, 68), Brand::signalColor));
    EXPECT_TRUE(sameColour(full.pixel(70, 32), Brand::paperColor));

    const QImage bare = icon(false);
    EXPECT_EQ(qAlpha(bare.pixel(100, 1)), 0);
    EXPECT_EQ(qAlpha(bare.pixel(70, 32)), 0);
    EXPECT_TRUE(sameColour(bare.pixel(100, 32), Brand::inkColor));
}

TEST(BrandPainter, MarkDrawsASquareOfTheShorterSideCentred) {
    const QImage mark = drawn(200, 100, [](QPainter& p) { Brand::drawMark(p, QRectF(0, 0, 200, 100)); });
    EXPECT_EQ(qAlpha(mark.pixel(20, 50)), 0);   // left of the centred square
    EXPECT_EQ(qAlpha(mark.pixel(180, 50)), 0);  // right of it
    EXPECT_TRUE(sameColour(mark.pixel(100, 2), Brand::paperColor));
    EXPECT_TRUE(sameColour(mark.pixel(100, 40), Brand::inkColor));
}

TEST(BrandPainter, ApplicationIconKeepsAMarginOfSevenAndAHalfPercent) {
    const QImage icon = Brand::applicationIconImage(1024);
    ASSERT_EQ(icon.size(), QSize(1024, 1024));
    EXPECT_EQ(qAlpha(icon.pixel(70, 512)), 0);  // inside the 76.8 px margin
    EXPECT_TRUE(sameColour(icon.pixel(85, 512), Brand::paperColor));
    EXPECT_TRUE(sameColour(icon.pixel(512, 512 - 40), Brand::inkColor));
}

}  // namespace
}  // namespace vantrel
