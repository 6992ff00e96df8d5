#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QString>

// Mail bodies and the pieces they are made of, for the mail preview's tests.
namespace vantrel::testing {

// A PNG of one colour, `width` × `height`.
inline QByteArray png(int width, int height, QColor colour = Qt::red) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline QByteArray redPng(int side = 40) { return png(side, side); }

inline QString dataUrl(const QByteArray& png) { return "data:image/png;base64," + QString::fromLatin1(png.toBase64()); }

inline QString repeated(const QString& text, int times) {
    QString out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// `depth` of `open`, the word "deepest", then as many of `close`.
inline QString nested(const QString& open, const QString& close, int depth) {
    return repeated(open, depth) + "deepest" + repeated(close, depth);
}

}  // namespace vantrel::testing
