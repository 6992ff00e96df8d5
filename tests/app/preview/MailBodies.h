#pragma once

#include <functional>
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

// The pieces `piece(0)`, `piece(1)` … in a row, as many as `bytes` of UTF-8 hold.
inline QString piecesUpTo(qsizetype bytes, const std::function<QString(int)>& piece) {
    QString html;
    qsizetype size = 0;
    for (int n = 0;; ++n) {
        const QString next = piece(n);
        size += next.toUtf8().size();
        if (size > bytes) return html;
        html += next;
    }
}

// `count` inline pictures, each of `png` and a URL of its own, each after `caption`.
inline QString inlinePictures(const QByteArray& png, int count, const QString& caption = {}) {
    const QString url = dataUrl(png);
    QString html;
    for (int n = 0; n < count; ++n) html += caption + "<img src=\"" + url + "#" + QString::number(n) + "\">";
    return html;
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

// A newsletter as e-mail builders write it: every line indented, each of its `articles` article
// cards in layout tables nested `depth` deep (from the page's outer table), every cell styled in
// full, spacer rows and Outlook's conditional comments between the parts, each card an image, a
// heading, two paragraphs (Latin or, with `cjk`, Japanese) and a button, then a footer with the
// unsubscribe link. About 5.5 KB an article.
inline QString builderNewsletter(int articles, int depth, bool cjk = false) {
    QString out = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<style type=\"text/css\">\n"
                  "  body { margin: 0; padding: 0; }\n  .card { background-color: #ffffff; }\n"
                  "  .title { font-family: Helvetica, Arial, sans-serif; font-size: 22px; line-height: 28px; }\n"
                  "  .copy { font-family: Georgia, serif; font-size: 16px; line-height: 24px; color: #4a4039; }\n"
                  "</style>\n</head>\n<body style=\"margin:0; padding:0;\">\n";
    const auto indent = [](int level) { return QString(2 * level, ' '); };
    int level = 0;
    const QString cellStyle = "padding: 8px 12px; font-family: Helvetica, Arial, sans-serif; font-size: 16px; line-height: 24px; "
                              "color: #4a4039; mso-line-height-rule: exactly; -webkit-text-size-adjust: 100%;";
    const auto open = [&](const QString& attributes) {
        out += indent(level) + "<!--[if mso]><table role=\"presentation\" width=\"600\"><tr><td><![endif]-->\n";
        out += indent(level) + "<table role=\"presentation\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"100%\"" +
               attributes + " style=\"border-collapse: collapse; mso-table-lspace: 0pt; mso-table-rspace: 0pt;\">\n" +
               indent(level + 1) + "<tr>\n" + indent(level + 2) + "<td align=\"center\" valign=\"top\" style=\"" + cellStyle + "\">\n";
        level += 3;
    };
    const auto close = [&] {
        level -= 3;
        out += indent(level + 2) + "</td>\n" + indent(level + 1) + "</tr>\n" + indent(level) + "</table>\n" + indent(level) +
               "<!--[if mso]></td></tr></table><![endif]-->\n";
    };
    const auto row = [&](const QString& content) {
        out += indent(level) + "<tr>\n" + indent(level + 1) + "<td align=\"left\" valign=\"top\" style=\"" + cellStyle + "\">\n" +
               indent(level + 2) + content + "\n" + indent(level + 1) + "</td>\n" + indent(level) + "</tr>\n";
        out += indent(level) + "<tr>\n" + indent(level + 1) +
               "<td height=\"16\" style=\"font-size: 16px; line-height: 16px; mso-line-height-rule: exactly;\">&nbsp;</td>\n" +
               indent(level) + "</tr>\n";
    };
    const QString latin = "Our roasters spent the winter visiting the farms that grow the beans you drink every morning, "
                          "and this month we share what they learned about altitude, rain and patience.";
    const QString japanese = QString::fromUtf8(
        "\u4ECA\u5E74\u306E\u6625\u306E\u53CE\u7A6B\u306F\u4F8B\u5E74\u3088\u308A\u5C11\u3057\u9045\u308C\u307E\u3057\u305F"
        "\u304C\u3001\u8C46\u306E\u54C1\u8CEA\u306F\u3068\u3066\u3082\u826F\u304F\u3001\u7119\u714E\u58EB\u305F\u3061\u306F"
        "\u65B0\u3057\u3044\u5473\u308F\u3044\u3092\u697D\u3057\u307F\u306B\u3057\u3066\u3044\u307E\u3059\u3002");
    open(" bgcolor=\"#f4efe9\"");
    open(" class=\"wrapper\"");
    for (int article = 0; article < articles; ++article) {
        const QString number = QString::number(article + 1);
        const int outside = level;
        // The innermost of the card's tables holds its rows.
        for (int table = 2; table + 1 < depth; ++table) open(table == 2 ? " class=\"card\"" : "");
        out += indent(level) + "<table role=\"presentation\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"100%\" "
                               "style=\"border-collapse: collapse; mso-table-lspace: 0pt; mso-table-rspace: 0pt;\">\n";
        ++level;
        row("<a href=\"https://news.example/a/" + number + "?utm_source=mail&amp;utm_medium=newsletter&amp;utm_campaign=march\" "
            "target=\"_blank\"><img src=\"https://news.example/img/" + number + ".jpg\" width=\"560\" height=\"200\" alt=\"Article " +
            number + "\" style=\"display: block; border: 0; outline: none; text-decoration: none; width: 100%; height: auto;\"></a>");
        row("<h2 class=\"title\" style=\"margin: 0; font-family: Helvetica, Arial, sans-serif; font-size: 22px; line-height: 28px; "
            "color: #2a231f; font-weight: bold;\">Article " + number + ": notes from the farm</h2>");
        for (int paragraph = 0; paragraph < 2; ++paragraph)
            row("<p class=\"copy\" style=\"margin: 0; font-family: Georgia, serif; font-size: 16px; line-height: 24px; "
                "color: #4a4039;\">" + (cjk ? japanese : latin) + "</p>");
        row("<a href=\"https://news.example/read/" + number + "?utm_source=mail&amp;utm_medium=newsletter\" target=\"_blank\" "
            "style=\"display: inline-block; padding: 12px 24px; border-radius: 4px; background-color: #b5542c; color: #ffffff; "
            "font-family: Helvetica, Arial, sans-serif; font-size: 15px; text-decoration: none;\">Read more</a>");
        --level;
        out += indent(level) + "</table>\n";
        while (level > outside) close();
    }
    out += indent(level) + "<p style=\"font-size:12px; color:#8c7f75;\">You receive this because you subscribed. "
                           "<a href=\"https://news.example/unsubscribe\">Unsubscribe</a></p>\n";
    close();
    close();
    return out + "</body>\n</html>\n";
}

}  // namespace vantrel::testing
