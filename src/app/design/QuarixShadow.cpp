#include "app/design/QuarixShadow.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <vector>

#include <QHash>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

namespace vantrel {

namespace {

// The blur's weights as the classic effect sets them: a Gaussian of deviation (radius + 1) / 3.3333
// over radius samples each side, normalised to one.
std::vector<float> gaussianKernel(qreal blur) {
    const int reach = std::max(0, static_cast<int>(std::floor(blur)));
    const double deviation = std::max(1e-5, (blur + 1.0) / 3.3333);
    std::vector<float> weights(static_cast<std::size_t>(2 * reach + 1));
    double total = 0;
    for (int i = -reach; i <= reach; ++i) {
        const double weight = std::exp(-(i * i) / (2.0 * deviation * deviation));
        weights[static_cast<std::size_t>(i + reach)] = static_cast<float>(weight);
        total += weight;
    }
    for (float& weight : weights) weight = static_cast<float>(weight / total);
    return weights;
}

// One pass of the separable blur over a width × height plane, along x (`stride` 1) or y.
void blurPass(std::vector<float>& plane, int width, int height, bool alongX, const std::vector<float>& weights) {
    const int reach = static_cast<int>(weights.size() / 2);
    const int length = alongX ? width : height;
    const int lines = alongX ? height : width;
    std::vector<float> line(static_cast<std::size_t>(length));
    for (int l = 0; l < lines; ++l) {
        const auto at = [&](int i) -> float& {
            return plane[static_cast<std::size_t>(alongX ? l * width + i : i * width + l)];
        };
        for (int i = 0; i < length; ++i) {
            float sum = 0;
            for (int k = -reach; k <= reach; ++k) {
                const int j = i + k;
                if (j >= 0 && j < length) sum += at(j) * weights[static_cast<std::size_t>(k + reach)];
            }
            line[static_cast<std::size_t>(i)] = sum;
        }
        for (int i = 0; i < length; ++i) at(i) = line[static_cast<std::size_t>(i)];
    }
}

QImage renderShadow(QSize size, QRectF shape, qreal corner, qreal blur, const QColor& color) {
    QImage mask(size, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(shape, corner, corner);
    }
    const int width = size.width();
    const int height = size.height();
    std::vector<float> plane(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        for (int x = 0; x < width; ++x) plane[static_cast<std::size_t>(y * width + x)] = qAlpha(row[x]) / 255.0f;
    }
    const std::vector<float> weights = gaussianKernel(blur);
    if (weights.size() > 1) {
        blurPass(plane, width, height, true, weights);
        blurPass(plane, width, height, false, weights);
    }
    QImage shadow(size, QImage::Format_ARGB32_Premultiplied);
    const float red = static_cast<float>(color.redF()), green = static_cast<float>(color.greenF()),
                blue = static_cast<float>(color.blueF()), alpha = static_cast<float>(color.alphaF());
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const float a = std::clamp(plane[static_cast<std::size_t>(y * width + x)] * alpha, 0.0f, 1.0f);
            row[x] = qRgba(qRound(red * a * 255), qRound(green * a * 255), qRound(blue * a * 255), qRound(a * 255));
        }
    }
    return shadow;
}

// The node of one shadow: nine image nodes over one texture that it owns.
class ShadowNode final : public QSGNode {
public:
    QString key;
    std::unique_ptr<QSGTexture> texture;
    std::array<QSGImageNode*, 9> patches{};
};

// Where one axis is cut: the image's `slice` at each end is drawn as it is and the one pixel
// between them stretches; an item too small for that gets an image of its exact size instead.
struct AxisCut {
    qreal imageLogical;  // the image's length in points
    qreal slice;         // each end on screen, in points
    qreal sourceSlice;   // each end in the image, in points
};

AxisCut cutAxis(qreal extent, qreal slice) {
    const qreal nine = 2 * slice + 1;
    if (extent >= nine) return {nine, slice, slice};
    const qreal exact = std::max<qreal>(1, std::ceil(extent));
    return {exact, extent / 2, exact / 2};
}

}  // namespace

QuarixShadow::QuarixShadow(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents); }

template <typename T>
void QuarixShadow::assign(T& member, const T& value, void (QuarixShadow::*changed)()) {
    if (member == value) return;
    member = value;
    update();
    emit(this->*changed)();
}

void QuarixShadow::setColor(const QColor& color) { assign(color_, color, &QuarixShadow::colorChanged); }
void QuarixShadow::setRadius(qreal radius) { assign(radius_, std::max<qreal>(0, radius), &QuarixShadow::radiusChanged); }
void QuarixShadow::setCornerRadius(qreal cornerRadius) {
    assign(cornerRadius_, std::max<qreal>(0, cornerRadius), &QuarixShadow::cornerRadiusChanged);
}
void QuarixShadow::setHorizontalOffset(qreal offset) { assign(horizontalOffset_, offset, &QuarixShadow::horizontalOffsetChanged); }
void QuarixShadow::setVerticalOffset(qreal offset) { assign(verticalOffset_, offset, &QuarixShadow::verticalOffsetChanged); }

void QuarixShadow::itemChange(ItemChange change, const ItemChangeData& value) {
    // A move to a screen of another scale needs the image drawn again at its pixel ratio.
    if (change == ItemDevicePixelRatioHasChanged || change == ItemSceneChange) update();
    QQuickItem::itemChange(change, value);
}

QImage QuarixShadow::shadowImage(QSize size, QRectF shape, qreal corner, qreal blur, const QColor& color) {
    // Render threads of several windows may ask at once; the few distinct shadows stay cached.
    static std::mutex mutex;
    static QHash<QString, QImage> cache;
    const QString key = QStringLiteral("%1x%2/%3,%4,%5,%6/%7/%8/%9")
                            .arg(size.width()).arg(size.height())
                            .arg(shape.x()).arg(shape.y()).arg(shape.width()).arg(shape.height())
                            .arg(corner).arg(blur).arg(color.rgba(), 8, 16);
    {
        const std::lock_guard lock(mutex);
        if (const auto found = cache.constFind(key); found != cache.constEnd()) return *found;
    }
    QImage image = renderShadow(size, shape, corner, blur, color);
    const std::lock_guard lock(mutex);
    if (cache.size() >= 64) cache.clear();
    cache.insert(key, image);
    return image;
}

QSGNode* QuarixShadow::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) {
    auto* node = static_cast<ShadowNode*>(oldNode);
    if (width() <= 0 || height() <= 0 || color_.alpha() == 0 || !window()) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = new ShadowNode;
        for (QSGImageNode*& patch : node->patches) {
            patch = window()->createImageNode();
            patch->setFiltering(QSGTexture::Linear);
            node->appendChildNode(patch);
        }
    }

    // The blurred shape reaches `blur` past the item on every side; the slice holds the corner and
    // the blur on both sides of the shape's edge, so the stretched middle is the same everywhere.
    const qreal blur = std::floor(radius_);
    const qreal corner = std::min({cornerRadius_, width() / 2, height() / 2});
    const qreal slice = std::ceil(corner) + 2 * blur + 1;
    const QRectF area(std::round(horizontalOffset_) - blur, std::round(verticalOffset_) - blur, width() + 2 * blur,
                      height() + 2 * blur);
    const AxisCut across = cutAxis(area.width(), slice);
    const AxisCut down = cutAxis(area.height(), slice);

    const qreal ratio = window()->effectiveDevicePixelRatio();
    const QSize pixels(qRound(across.imageLogical * ratio), qRound(down.imageLogical * ratio));
    const QRectF shapePixels(blur * ratio, blur * ratio, pixels.width() - 2 * blur * ratio,
                             pixels.height() - 2 * blur * ratio);
    const QImage image = shadowImage(pixels, shapePixels, corner * ratio, blur * ratio, color_);
    const QString key = QStringLiteral("%1/%2").arg(image.cacheKey()).arg(ratio);
    if (node->key != key || !node->texture) {
        node->texture.reset(window()->createTextureFromImage(image));
        node->key = key;
    }

    // Three columns and three rows, in points on screen and in pixels of the image.
    const std::array<qreal, 4> xs{area.left(), area.left() + across.slice, area.right() - across.slice, area.right()};
    const std::array<qreal, 4> ys{area.top(), area.top() + down.slice, area.bottom() - down.slice, area.bottom()};
    const qreal sliceX = across.sourceSlice * ratio, sliceY = down.sourceSlice * ratio;
    const std::array<qreal, 4> us{0, sliceX, pixels.width() - sliceX, qreal(pixels.width())};
    const std::array<qreal, 4> vs{0, sliceY, pixels.height() - sliceY, qreal(pixels.height())};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            QSGImageNode* patch = node->patches[static_cast<std::size_t>(row * 3 + column)];
            patch->setTexture(node->texture.get());
            patch->setRect(QRectF(QPointF(xs[column], ys[row]), QPointF(xs[column + 1], ys[row + 1])));
            patch->setSourceRect(QRectF(QPointF(us[column], vs[row]), QPointF(us[column + 1], vs[row + 1])));
        }
    }
    return node;
}

}  // namespace vantrel
