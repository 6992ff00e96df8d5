#pragma once

#include <QTextDocument>
#include <QUrl>
#include <QVariant>

namespace vantrel {

// A mail body laid out as rich text with nothing fetched: the body comes from a stranger, and an
// image URL in it may be a read receipt, a local file or a FIFO. Every resource URL is refused
// (http, https, file, relative, cid, style sheets) except inline "data:" images of at most
// `kMaxInlineImageBytes`; images are drawn only from what that gives, never loaded by file name.
// Nothing in the text runs, and links do nothing.
class EmailHTMLDocument final : public QTextDocument {
    Q_OBJECT

public:
    static constexpr qsizetype kMaxInlineImageBytes = 1024 * 1024;
    // Larger inline images are not decoded: width × height in pixels. No image is laid out
    // larger than its real size, nor past `kMaxInlineImageSide` on either side, whatever its tag
    // declares.
    static constexpr qint64 kMaxInlineImagePixels = 4096LL * 4096LL;
    static constexpr qreal kMaxInlineImageSide = 4096;
    // An image with no picture (refused, or not decoded) keeps the room its tag asks for up to
    // this side: a blank placeholder, small whatever its tag declares.
    static constexpr qreal kPlaceholderSide = 32;
    // All the inline images of one document together, which it keeps for as long as it lives:
    // past this, no further one is decoded. Each is kept at 4 bytes a pixel at most (128 MiB).
    static constexpr qint64 kMaxDecodedPixels = 2 * kMaxInlineImagePixels;

    explicit EmailHTMLDocument(QObject* parent = nullptr);

    // How many resources the layout asked for, refused or not, each once (for tests).
    int resourceRequests() const { return resourceRequests_; }
    // The pixels of all the images decoded so far, each counted once.
    qint64 decodedPixels() const { return decodedPixels_; }

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    int resourceRequests_ = 0;
    qint64 decodedPixels_ = 0;
};

// The image of a "data:" URL, or a null image when it is not one, is not a PNG, JPEG, GIF, BMP or
// WebP image, is larger than the limits (or than `maxPixels`) or does not decode.
QImage decodeInlineImage(const QUrl& url, qint64 maxPixels = EmailHTMLDocument::kMaxInlineImagePixels);

}  // namespace vantrel
