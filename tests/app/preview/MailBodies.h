#pragma once

#include <utility>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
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

// Mail as people get it: a newsletter with a style sheet and nested tables, a receipt, a plain
// mail and a quoted reply.
inline const std::pair<const char*, QString> kOrdinaryMails[] = {
    {"newsletter",
     "<html><head><style>body{font-family:Georgia,serif} .hero{background:#f4efe9;padding:24px} "
     "td.col{width:50%;vertical-align:top;padding:8px} h1{font-size:28px;margin:0 0 12px} a{color:#8a4b2a}</style></head>"
     "<body><table width=\"100%\"><tr><td class=\"hero\"><h1>Winter issue</h1><p>What we cooked this month, and why.</p>"
     "<table><tr><td class=\"col\"><h3>Soup</h3><p>Leek and potato, slow.</p></td>"
     "<td class=\"col\"><h3>Bread</h3><p>A loaf that keeps a week. <a href=\"https://example.com/bread\">Read on</a></p></td></tr>"
     "</table></td></tr></table><p style=\"color:#777;font-size:12px\">You get this because you asked for it.</p></body></html>"},
    {"receipt",
     "<h2>Receipt #2024-0312</h2><p>Thank you for your order, Ada.</p>"
     "<table border=\"1\" cellpadding=\"4\" cellspacing=\"0\"><tr><th>Item</th><th>Qty</th><th align=right>Price</th></tr>"
     "<tr><td>Notebook, A5 dotted</td><td>2</td><td align=right>12.00 EUR</td></tr>"
     "<tr><td>Fountain pen ink — blue</td><td>1</td><td align=right>8.50 EUR</td></tr>"
     "<tr><td colspan=2><b>Total</b></td><td align=right><b>32.50 EUR</b></td></tr></table>"
     "<p><img width=120 height=40 src=\"" + dataUrl(png(120, 40, QColor(40, 60, 90))) + "\"></p>"},
    {"plain", "Hi Sam,<br><br>the invoice for March is attached.<br>Could you file it by Friday?<br><br>Thanks,<br>Lou"},
    {"reply",
     "<p>Sounds good — see you then.</p><p>On Tue, 3 Mar 2026, Sam wrote:</p>"
     "<blockquote style=\"border-left:2px solid #ccc;margin:0 0 0 8px;padding-left:8px\">"
     "<p>Shall we go over the numbers on Thursday?</p><blockquote><p>Earlier: the totals look off by 3.20.</p></blockquote>"
     "</blockquote>"},
};

}  // namespace vantrel::testing
