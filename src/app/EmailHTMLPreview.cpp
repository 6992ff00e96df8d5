#include "app/EmailHTMLPreview.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "app/EmailPreviewPage.h"

namespace vantrel {

QString emailPreviewLayoutText(const QString& html) {
    QByteArray bytes = html.toUtf8();
    if (bytes.size() > EmailHTMLPreview::kMaxHTMLBytes) {
        qsizetype cut = EmailHTMLPreview::kMaxHTMLBytes;
        // Back off continuation bytes, so no character is cut in two.
        while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;
        bytes.truncate(cut);
    }
    return QString::fromStdString(emailPreviewPageText(std::string_view(bytes.constData(), bytes.size())));
}

EmailHTMLTile::EmailHTMLTile(EmailHTMLPreview& preview, QQuickItem* parent)
    : QQuickPaintedItem(parent), preview_(preview) {
    setOpaquePainting(true);
    setFillColor(Qt::white);
}

void EmailHTMLTile::paint(QPainter* painter) {
    // Runs on the render thread while the GUI thread waits, so the document holds still; its
    // layout was finished on the GUI thread.
    const QRectF band(0, y(), width(), height());
    painter->translate(0, -y());
    preview_.document().drawContents(painter, band);
}

EmailHTMLPreview::EmailHTMLPreview(QQuickItem* parent) : QQuickItem(parent) {
    setImplicitHeight(kMinimumHeight);
    document_.setDocumentMargin(0);
}

void EmailHTMLPreview::setHtml(const QString& html) {
    if (html == html_) return;
    html_ = html;
    document_.setHtml(emailPreviewLayoutText(html_));
    relayout();
    emit htmlChanged();
}

void EmailHTMLPreview::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width()) relayout();
    else if (newGeometry.height() != oldGeometry.height()) placeTiles();
}

void EmailHTMLPreview::relayout() {
    if (width() <= 0) return;
    document_.setTextWidth(width());
    // Asking for the size lays the whole page out here, on the GUI thread, not while painting.
    const qreal laidOut = std::ceil(document_.size().height());
    setImplicitHeight(std::max(kMinimumHeight, laidOut));
    placeTiles();
}

void EmailHTMLPreview::placeTiles() {
    const qreal total = height();
    const auto needed = static_cast<std::size_t>(total > 0 && width() > 0 ? std::ceil(total / kTileHeight) : 0);
    while (tiles_.size() > needed) {
        delete tiles_.back();
        tiles_.pop_back();
    }
    while (tiles_.size() < needed) tiles_.push_back(new EmailHTMLTile(*this, this));
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        const qreal top = static_cast<qreal>(i) * kTileHeight;
        tiles_[i]->setPosition(QPointF(0, top));
        tiles_[i]->setSize(QSizeF(width(), std::min(kTileHeight, total - top)));
        tiles_[i]->update();
    }
}

}  // namespace vantrel
