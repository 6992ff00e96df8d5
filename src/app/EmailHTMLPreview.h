#pragma once

#include <vector>

#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "app/EmailHTMLDocument.h"

namespace vantrel {

class EmailHTMLPreview;

// One horizontal band of the preview. The page is painted in bands so that no texture grows past
// what the GPU takes, however long the mail.
class EmailHTMLTile final : public QQuickPaintedItem {
    Q_OBJECT

public:
    EmailHTMLTile(EmailHTMLPreview& preview, QQuickItem* parent);
    void paint(QPainter* painter) override;

private:
    EmailHTMLPreview& preview_;
};

// A mail body on white, laid out from its page text (see emailPreviewPageText) by an
// EmailHTMLDocument: nothing is fetched or run, links do nothing. As wide as it is made; its
// implicit height follows the layout and is never below `minimumHeight`. A body above
// `kMaxHTMLBytes` of UTF-8 is laid out from its first `kMaxHTMLBytes`.
class EmailHTMLPreview : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString html READ html WRITE setHtml NOTIFY htmlChanged)
    Q_PROPERTY(qreal minimumHeight READ minimumHeight CONSTANT)

public:
    static constexpr qsizetype kMaxHTMLBytes = 1024 * 1024;
    static constexpr qreal kMinimumHeight = 280;
    // Logical pixels per band; at a 2× scale a band is 4096 device pixels high.
    static constexpr qreal kTileHeight = 2048;

    explicit EmailHTMLPreview(QQuickItem* parent = nullptr);

    const QString& html() const { return html_; }
    void setHtml(const QString& html);
    qreal minimumHeight() const { return kMinimumHeight; }

    EmailHTMLDocument& document() { return document_; }
    const std::vector<EmailHTMLTile*>& tiles() const { return tiles_; }

signals:
    void htmlChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void relayout();
    void placeTiles();

    QString html_;
    EmailHTMLDocument document_;
    std::vector<EmailHTMLTile*> tiles_;
};

// The page text laid out for `html`: at most `EmailHTMLPreview::kMaxHTMLBytes` of its UTF-8, cut
// at a character boundary.
QString emailPreviewLayoutText(const QString& html);

}  // namespace vantrel
