/*
 * Shows a mail body as a column of bands whose images a renderer draws on another thread. A change
 * of text or width cancels the old ticket and asks for a layout under a new id. The answer comes
 * back through the application's event queue and sets the implicit height, after which the bands
 * near the view are placed and each asked for its image. Scrolling or a change of height re-places
 * bands within the same layout. The id and the ticket tie late answers to the layout they were
 * asked for.
 */
#include "app/preview/EmailHTMLPreview.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGSimpleTextureNode>

namespace vantrel {

EmailHTMLTile::EmailHTMLTile(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents); }

void EmailHTMLTile::setImage(QImage image) {
    image_ = std::move(image);
    // The texture is made in updatePaintNode(), where the scene graph may be touched; the flag
    // carries the change there, and update() has it called.
    imageChanged_ = true;
    update();
}

QSGNode* EmailHTMLTile::updatePaintNode(QSGNode* node, UpdatePaintNodeData*) {
    auto* texture = static_cast<QSGSimpleTextureNode*>(node);
    if (!texture) {
        texture = new QSGSimpleTextureNode();
        texture->setOwnsTexture(true);
        // A fresh node has no texture, even when an earlier node showed this image, so the kept
        // image must be uploaded again.
        imageChanged_ = true;
    }
    if (imageChanged_) {
        // The paper shows while the band is being drawn.
        QImage paper(1, 1, QImage::Format_RGB32);
        paper.fill(Qt::white);
        texture->setTexture(window()->createTextureFromImage(image_.isNull() ? paper : image_));
        imageChanged_ = false;
    }
    texture->setRect(boundingRect());
    return texture;
}

EmailHTMLPreview::EmailHTMLPreview(QQuickItem* parent) : QQuickItem(parent) { setImplicitHeight(kMinimumHeight); }

EmailHTMLPreview::~EmailHTMLPreview() {
    // Whatever is still queued for this preview is skipped; nothing here waits for the renderer.
    if (ticket_) ticket_->cancelled = true;
    forgetLayout();
}

EmailHTMLRenderer& EmailHTMLPreview::renderer() {
    if (!renderer_) renderer_ = emailHTMLRendererOf(qmlEngine(this));
    if (!renderer_) renderer_ = std::make_shared<EmailHTMLRenderer>();
    return *renderer_;
}

void EmailHTMLPreview::setHtml(const QString& html) {
    if (html == html_) return;
    html_ = html;
    relayout();
    emit htmlChanged();
}

void EmailHTMLPreview::componentComplete() {
    QQuickItem::componentComplete();
    watchViewport();
}

void EmailHTMLPreview::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width()) relayout();
    else if (newGeometry.height() != oldGeometry.height()) placeTiles();
}

void EmailHTMLPreview::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemParentHasChanged || change == ItemSceneChange) {
        watchViewport();
        placeTiles();
    }
}

void EmailHTMLPreview::dropTiles() {
    while (!tiles_.empty()) dropTile(tiles_.begin());
}

void EmailHTMLPreview::dropTile(std::map<int, EmailHTMLTile*>::iterator tile) {
    // Read before the delete; the signal waits until the tile is out of the map, so listeners
    // calling undrawnBands() no longer find it.
    const bool undrawn = tile->second->undrawn();
    delete tile->second;
    tiles_.erase(tile);
    if (undrawn) emit undrawnBandsChanged();
}

QVariantList EmailHTMLPreview::undrawnBands() const {
    QVariantList bands;
    for (const auto& [index, tile] : tiles_)
        if (tile->undrawn()) bands.append(QRectF(tile->position(), tile->size()));
    return bands;
}

void EmailHTMLPreview::forgetLayout() {
    dropTiles();
    if (layoutId_ != 0 && renderer_) renderer_->forget(layoutId_);
    layoutId_ = 0;
}

void EmailHTMLPreview::relayout() {
    if (ticket_) ticket_->cancelled = true;
    ticket_.reset();
    forgetLayout();
    const bool wasBusy = busy_;
    // The reset below clears cut and failed at once, so the last line needs the old values to tell
    // whether a property changed.
    const EmailHTMLLayout previous = layout_;
    layout_ = EmailHTMLLayout{};
    busy_ = width() > 0 && !html_.isEmpty();
    if (busy_) {
        ticket_ = std::make_shared<EmailHTMLRenderer::Ticket>();
        // Chosen here rather than in the queued step, so the layout can be forgotten while it is
        // still on its way.
        const std::uint64_t id = EmailHTMLRenderer::nextLayoutId();
        layoutId_ = id;
        QPointer<EmailHTMLPreview> self(this);
        this->renderer();
        // Weak, because the renderer stores this callback with the layout: a shared pointer would
        // let the renderer's state hold the renderer itself.
        std::weak_ptr<EmailHTMLRenderer> renderer = renderer_;
        renderer_->layOut(id, html_, width(), ticket_, [self, id, renderer](EmailHTMLLayout layout) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, id, renderer, layout] {
                // An answer for a replaced layout or a deleted preview is not shown, and the
                // renderer is told to let it go; forgetting an id twice does no harm.
                if (self && self->layoutId_ == id) {
                    self->takeLayout(layout);
                } else if (const auto alive = renderer.lock()) {
                    alive->forget(id);
                }
            }, Qt::QueuedConnection);
        }, layoutBudget_);
    }
    if (busy_ != wasBusy || previous.cut || previous.failed) emit layoutChanged();
}

void EmailHTMLPreview::takeLayout(EmailHTMLLayout layout) {
    // A layout the renderer had to make again by a harder try is drawn anew: the bands drawn
    // before were of the one it replaced.
    dropTiles();
    layout_ = layout;
    busy_ = false;
    // May re-enter placeTiles() through geometryChange(), hence layout_ and busy_ are set first;
    // the call at the end covers an unchanged height and skips bands already placed.
    setImplicitHeight(std::max(kMinimumHeight, layout_.height));
    emit layoutChanged();
    placeTiles();
}

void EmailHTMLPreview::watchViewport() {
    QQuickItem* found = nullptr;
    for (QQuickItem* item = parentItem(); item && !found; item = item->parentItem())
        if (item->inherits("QQuickFlickable")) found = item;
    if (found == viewport_) return;
    disconnect(viewportMoves_);
    disconnect(viewportResizes_);
    viewport_ = found;
    if (!found) return;
    viewportMoves_ = connect(found, SIGNAL(contentYChanged()), this, SLOT(placeTiles()));
    viewportResizes_ = connect(found, SIGNAL(heightChanged()), this, SLOT(placeTiles()));
}

std::pair<qreal, qreal> EmailHTMLPreview::visibleSpan() const {
    if (viewport_) {
        const qreal top = mapFromItem(viewport_, QPointF(0, 0)).y();
        return {top, top + viewport_->height()};
    }
    if (window()) {
        const qreal top = mapFromScene(QPointF(0, 0)).y();
        return {top, top + window()->height()};
    }
    return {0, kTileHeight};
}

void EmailHTMLPreview::placeTiles() {
    if (busy_ || layoutId_ == 0 || layout_.failed || width() <= 0) return;
    // A Flickable can come to enclose this item when an ancestor is moved within the window, which
    // itemChange() here is not told of.
    if (!viewport_) watchViewport();
    const qreal total = std::min(height(), std::max(layout_.height, kMinimumHeight));
    // The bands in view and one on either side.
    const auto [top, bottom] = visibleSpan();
    // With the view from 5000 to 5800, first is floor(2952 / 2048) = 1 and last is floor(7848 /
    // 2048) = 3: band 2 is in view, 1 and 3 are its neighbours.
    const int first = std::max(0, static_cast<int>(std::floor((top - kTileHeight) / kTileHeight)));
    const int last = std::min(static_cast<int>(std::ceil(total / kTileHeight)) - 1,
                              static_cast<int>(std::floor((bottom + kTileHeight) / kTileHeight)));
    for (auto it = tiles_.begin(); it != tiles_.end();) {
        // it++ steps on before dropTile() erases the entry, which would invalidate the iterator.
        if (it->first < first || it->first > last) dropTile(it++);
        else ++it;
    }
    const qreal pixelRatio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    for (int index = first; index <= last; ++index) {
        if (tiles_.contains(index)) continue;
        const qreal tileTop = index * kTileHeight;
        // The last band is cut to what remains: of a total of 5000, band 2 starts at 4096 and is
        // 904 high.
        const qreal tileHeight = std::min(kTileHeight, total - tileTop);
        if (tileHeight <= 0) break;
        auto* tile = new EmailHTMLTile(this);
        tile->setPosition(QPointF(0, tileTop));
        tile->setSize(QSizeF(width(), tileHeight));
        tiles_.emplace(index, tile);
        QPointer<EmailHTMLTile> target(tile);
        QPointer<EmailHTMLPreview> self(this);
        renderer().drawBand(layoutId_, tileTop, tileHeight, pixelRatio, ticket_, [self, target](QImage image) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, target, image = std::move(image)]() mutable {
                // The tile goes with the preview, and is dropped before its band is asked for anew.
                if (!self || !target) return;
                if (!image.isNull()) return target->setImage(std::move(image));
                target->setUndrawn();
                emit self->undrawnBandsChanged();
            }, Qt::QueuedConnection);
        });
    }
}

}  // namespace vantrel
