#include "app/previewhelper/EmailHTMLDocument.h"

#include <algorithm>

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTextFormat>

#include "app/previewhelper/EmailHTMLStyle.h"

namespace vantrel {

// The rewrite counts the room images take by these sides.
static_assert(EmailHTMLDocument::kMaxInlineImageSide == EmailHTMLLengthBounds::kImageSide);
static_assert(EmailHTMLDocument::kPlaceholderSide == EmailHTMLLengthBounds::kImagePlaceholderSide);

namespace {

// Draws <img> from the document's resources only. Qt's own image handler falls back to loading
// the source as a file name when the resource is empty, which would open local files (and block
// on a FIFO) on the GUI thread.
class InlineImageHandler final : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    using QObject::QObject;

    QSizeF intrinsicSize(QTextDocument* document, int, const QTextFormat& format) override {
        const QTextImageFormat image = format.toImageFormat();
        const QImage picture = imageOf(document, image);
        const qreal width = image.hasProperty(QTextFormat::ImageWidth) ? image.width() : -1;
        const qreal height = image.hasProperty(QTextFormat::ImageHeight) ? image.height() : -1;
        const qreal side = EmailHTMLDocument::kMaxInlineImageSide;
        if (picture.isNull()) {
            const qreal placeholder = EmailHTMLDocument::kPlaceholderSide;
            return QSizeF(std::clamp<qreal>(width, 0, placeholder), std::clamp<qreal>(height, 0, placeholder));
        }
        QSizeF size = picture.deviceIndependentSize();
        if (width > 0 && height > 0) size = QSizeF(width, height);
        else if (width > 0) size = QSizeF(width, size.height() * width / size.width());
        else if (height > 0) size = QSizeF(size.width() * height / size.height(), height);
        // A declared size past the limit shrinks to it, keeping its shape.
        if (size.width() > side || size.height() > side) size.scale(side, side, Qt::KeepAspectRatio);
        // A wide image is scaled to the page, as a browser does with max-width.
        const qreal pageWidth = document->textWidth();
        if (pageWidth > 0 && size.width() > pageWidth) size = QSizeF(pageWidth, size.height() * pageWidth / size.width());
        return size;
    }

    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int, const QTextFormat& format) override {
        const QImage picture = imageOf(document, format.toImageFormat());
        if (!picture.isNull()) painter->drawImage(rect, picture);
    }

private:
    static QImage imageOf(QTextDocument* document, const QTextImageFormat& format) {
        const QVariant data = document->resource(QTextDocument::ImageResource, QUrl(format.name()));
        return data.typeId() == QMetaType::QImage ? data.value<QImage>() : QImage();
    }
};

}  // namespace

EmailHTMLDocument::EmailHTMLDocument(QObject* parent) : QTextDocument(parent) {
    // Nothing but loadResource below answers for a URL: no application-wide provider either.
    setResourceProvider([](const QUrl&) { return QVariant(); });
    documentLayout()->registerHandler(QTextFormat::ImageObject, new InlineImageHandler(this));
}

QVariant EmailHTMLDocument::loadResource(int type, const QUrl& name) {
    ++resourceRequests_;
    if (type != QTextDocument::ImageResource) return {};
    const QImage image = decodeInlineImage(name, std::min(kMaxInlineImagePixels, kMaxDecodedPixels - decodedPixels_));
    decodedPixels_ += qint64(image.width()) * image.height();
    // The layout asks for a picture each time it measures or draws it: what the first ask found
    // is kept, the picture or the placeholder for none, so that each is decoded and counted once
    // and every draw shows what the first did.
    addResource(type, name, image);
    return image;
}

QImage decodeInlineImage(const QUrl& url, qint64 maxPixels) {
    if (url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) != 0) return {};
    const QByteArray dataPart = url.path(QUrl::FullyEncoded).toLatin1();
    const qsizetype comma = dataPart.indexOf(',');
    if (comma < 0) return {};
    const QByteArray header = dataPart.left(comma).toLower();
    const QByteArray payload = QByteArray::fromPercentEncoding(dataPart.mid(comma + 1));
    // Base64 is four characters for three bytes: a longer text cannot decode to the limit or less.
    const bool base64 = header.endsWith(";base64");
    if (base64 && payload.size() > (EmailHTMLDocument::kMaxInlineImageBytes + 2) / 3 * 4 + 4) return {};
    const QByteArray bytes = base64 ? QByteArray::fromBase64(payload) : payload;
    if (bytes.isEmpty() || bytes.size() > EmailHTMLDocument::kMaxInlineImageBytes) return {};

    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    // Raster formats only: a vector image's cost is not in its size.
    static const QByteArrayList raster = {"png", "jpeg", "jpg", "gif", "bmp", "webp"};
    if (!raster.contains(reader.format().toLower())) return {};
    const auto fits = [maxPixels](QSize size) {
        return size.isValid() && !size.isEmpty() && qint64(size.width()) * size.height() <= maxPixels;
    };
    if (!fits(reader.size())) return {};
    const QImage image = reader.read();
    // The header may say less than the pixels decoded.
    if (image.isNull() || !fits(image.size())) return {};
    // A picture of 16 bits a channel is kept, and drawn, at 8.
    if (image.depth() > 32)
        return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    return image;
}

}  // namespace vantrel

#include "EmailHTMLDocument.moc"
