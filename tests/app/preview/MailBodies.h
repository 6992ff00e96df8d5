#pragma once

#include <utility>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QString>

// Mail bodies and the pieces they are made of, for the mail preview's tests and benchmarks.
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

// A mail body kept under tests/app/fixtures/mail/; empty when it cannot be read.
inline QByteArray mailFixture(const QString& file) {
    QFile fixture(QStringLiteral(VANTREL_SOURCE_DIR "/tests/app/fixtures/mail/") + file);
    return fixture.open(QIODevice::ReadOnly) ? fixture.readAll() : QByteArray();
}

// Mail as people get it: a newsletter with a style sheet and nested tables, a receipt, a plain
// mail and a quoted reply.
inline std::vector<std::pair<QString, QString>> ordinaryMails() {
    std::vector<std::pair<QString, QString>> mails;
    for (const char* name : {"newsletter", "receipt", "plain-text", "quoted-reply"})
        mails.emplace_back(QString::fromLatin1(name), QString::fromUtf8(mailFixture(QString::fromLatin1(name) + ".html")));
    return mails;
}

}  // namespace vantrel::testing
