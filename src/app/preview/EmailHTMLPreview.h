#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "app/preview/EmailHTMLRenderer.h"

namespace vantrel {

// One horizontal band of the preview, drawn on the renderer's thread; blank until its image comes,
// or for good when it cannot be drawn (`undrawn`, which the preview shows over it).
class EmailHTMLTile final : public QQuickItem {
    Q_OBJECT

public:
    explicit EmailHTMLTile(QQuickItem* parent);
    void setImage(QImage image);
    const QImage& image() const { return image_; }
    void setUndrawn() { undrawn_ = true; }
    bool undrawn() const { return undrawn_; }

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData*) override;

private:
    QImage image_;
    bool imageChanged_ = false;
    bool undrawn_ = false;
};

// A mail body on white, laid out from its page text (see emailPreviewPageText) by the engine's
// EmailHTMLRenderer in the preview helper: nothing is fetched or run, links do nothing, and the
// window never waits on the mail. While a layout is on its way the preview is `busy`. A body is
// shown whole, however tall, unless its whole layout spends more than its budget of processor time
// or the helper's memory: it is then laid out again cut and is `cut`, as is one laid out past
// `EmailHTMLRenderer::kMaxHeight`, which shows its top; a body that cannot be laid out, or whose
// every try spends its budget, is `failed` (see EmailHTMLRenderer). Only the bands near the view of
// the nearest Flickable around it (or else of the window) are drawn and kept, whatever the height.
// A band that cannot be drawn, even by the helpers after one that ended under it, is listed in
// `undrawnBands` (its rectangle) while it is kept, for the view to say so in its place; scrolled
// away and back, it is asked for again. As wide as it is made; its implicit height follows the
// layout and is never below `minimumHeight`. A body above `kMaxHTMLBytes` of UTF-8 is laid out
// from its first `kMaxHTMLBytes`, and is `cut`.
class EmailHTMLPreview : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString html READ html WRITE setHtml NOTIFY htmlChanged)
    Q_PROPERTY(qreal minimumHeight READ minimumHeight CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY layoutChanged)
    Q_PROPERTY(bool cut READ cut NOTIFY layoutChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY layoutChanged)
    Q_PROPERTY(QVariantList undrawnBands READ undrawnBands NOTIFY undrawnBandsChanged)

public:
    static constexpr qsizetype kMaxHTMLBytes = previewhelper::kMaxMailBytes;
    static constexpr qreal kMinimumHeight = 280;
    // Logical pixels per band; at a 2× scale a band is 4096 device pixels high.
    static constexpr qreal kTileHeight = 2048;
    static constexpr std::chrono::milliseconds kLayoutBudget = EmailHTMLRenderer::kLayoutBudget;

    explicit EmailHTMLPreview(QQuickItem* parent = nullptr);
    ~EmailHTMLPreview() override;

    const QString& html() const { return html_; }
    void setHtml(const QString& html);
    qreal minimumHeight() const { return kMinimumHeight; }
    bool busy() const { return busy_; }
    bool cut() const { return layout_.cut; }
    bool failed() const { return layout_.failed; }
    // The rectangles of the bands kept that cannot be drawn, from the top.
    QVariantList undrawnBands() const;

    // The bands kept now, by index from the top.
    const std::map<int, EmailHTMLTile*>& tiles() const { return tiles_; }
    // The renderer it lays out on: the engine's, or one of its own outside an engine.
    EmailHTMLRenderer& renderer();
    // How much processor time the whole mail's layout may take from now on (kLayoutBudget unless
    // changed, for tests); the tries that cut it are given their share of it.
    void setLayoutBudget(std::chrono::milliseconds budget) { layoutBudget_ = budget; }

signals:
    void htmlChanged();
    void layoutChanged();
    void undrawnBandsChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void relayout();
    void takeLayout(EmailHTMLLayout layout);
    void forgetLayout();
    void dropTiles();
    void dropTile(std::map<int, EmailHTMLTile*>::iterator tile);
    Q_SLOT void placeTiles();
    void watchViewport();
    // The part of the preview in view, in its own coordinates.
    std::pair<qreal, qreal> visibleSpan() const;

    QString html_;
    bool busy_ = false;
    EmailHTMLLayout layout_;
    std::uint64_t layoutId_ = 0;
    std::shared_ptr<EmailHTMLRenderer::Ticket> ticket_;
    std::shared_ptr<EmailHTMLRenderer> renderer_;
    std::map<int, EmailHTMLTile*> tiles_;
    std::chrono::milliseconds layoutBudget_ = kLayoutBudget;
    QPointer<QQuickItem> viewport_;
    QMetaObject::Connection viewportMoves_;
    QMetaObject::Connection viewportResizes_;
};

}  // namespace vantrel
