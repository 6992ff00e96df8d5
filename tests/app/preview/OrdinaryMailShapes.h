#pragma once

#include <string>
#include <vector>

#include <QString>

#include "preview/MailBodies.h"

// Ordinary mail of the shapes that e-mail builders, shops, mailing lists and mail programs write,
// long ones, ones of thousands of small images and ones in scripts that break lines between any
// two characters or that run right to left. Each lays out whole within half the preview's budget,
// yet each is past a bound that guesses a mail's cost (the cut tries' table cells, lines, images
// and layout work) or taller than 32,768 pixels. For the preview's tests and benchmarks.
namespace vantrel::testing {

// Sentences of each script, as a newsletter or a reply would hold them.
namespace copy {
inline QString japanese() {
    return QString::fromUtf8(u8"今年の春の収穫は例年より少し遅れましたが、豆の品質はとても良く、焙煎士たちは新しい味わいを"
                             u8"楽しみにしています。今月は産地を訪ねた記録と、おすすめの淹れ方をご紹介します。");
}
inline QString chinese() {
    return QString::fromUtf8(u8"今年春季的收获比往年稍晚，但豆子的品质非常好，烘焙师们都很期待新的风味。本月我们将为大家介绍"
                             u8"产地探访的记录，以及几种推荐的冲泡方法，欢迎在周末来店里品尝。");
}
inline QString arabic() {
    return QString::fromUtf8(u8"شكراً لتواصلك معنا. سنرسل لك تفاصيل الطلب قريباً، ويرجى مراجعة المرفقات قبل موعد الاجتماع "
                             u8"القادم حتى نتمكن من مناقشة الخطوات التالية.");
}
inline QString hebrew() {
    return QString::fromUtf8(u8"תודה על הפנייה. נשלח אליך את פרטי ההזמנה בקרוב, ונא לעבור על הקבצים המצורפים לפני הפגישה "
                             u8"הבאה כדי שנוכל לדון בצעדים הבאים.");
}
inline QString thai() {
    return QString::fromUtf8(u8"สินค้าคุณภาพดีราคาพิเศษสำหรับสมาชิกเท่านั้น สั่งซื้อวันนี้รับส่วนลดเพิ่มทันทีและจัดส่งฟรีทั่วประเทศ");
}
inline QString hindi() {
    return QString::fromUtf8(u8"हमारे नए संग्रह में आपका स्वागत है। आज ही ऑर्डर करें और मुफ्त डिलीवरी का लाभ उठाएं।");
}
inline QString korean() {
    return QString::fromUtf8(u8"새로운 상품이 입고되었습니다. 지금 주문하시면 무료 배송 혜택을 받으실 수 있습니다.");
}
inline QString latin() {
    return QStringLiteral("Hand-thrown stoneware, glazed in small batches and fired twice, so no two pieces are quite alike.");
}
}  // namespace copy

// `body` in `depth` layout tables, each a row of one padded cell, as builders wrap a mail's parts.
inline QString inLayoutTables(const QString& body, int depth, const QString& indent = QStringLiteral("  ")) {
    QString open;
    QString close;
    for (int level = 0; level < depth; ++level) {
        const QString at = indent.repeated(level);
        open += at + "<table role=\"presentation\" width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\">\n" + at +
                "<tr><td align=\"center\" valign=\"top\" style=\"padding:0 4px;\">\n";
        close = at + "</td></tr>\n" + at + "</table>\n" + close;
    }
    return open + body + close;
}

// A newsletter in Japanese or Chinese as builders write it: `cards` article cards, each its own
// table `depth` tables deep, with an image, a heading, two paragraphs and a button, then a footer
// with the unsubscribe link. About 2 KB a card four tables deep, 3 KB ten deep.
inline QString cjkNewsletter(int cards, int depth, const QString& text) {
    QString body;
    for (int card = 1; card <= cards; ++card) {
        const QString n = QString::number(card);
        body += inLayoutTables(
            "<table role=\"presentation\" width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\" style=\"background:#ffffff;\">\n"
            "<tr><td><a href=\"https://news.example/a/" + n + "\"><img src=\"https://news.example/img/" + n +
                ".jpg\" width=\"560\" height=\"180\" alt=\"\" style=\"display:block;width:100%;height:auto;\"></a></td></tr>\n"
            "<tr><td style=\"padding:12px 16px 4px;font-size:20px;line-height:28px;font-weight:bold;\">" + n + ". " + text.left(18) +
                "</td></tr>\n"
            "<tr><td style=\"padding:4px 16px;font-size:15px;line-height:24px;color:#4a4039;\">" + text + text.left(40) + "</td></tr>\n"
            "<tr><td style=\"padding:4px 16px;font-size:15px;line-height:24px;color:#4a4039;\">" + text.mid(20) + text + "</td></tr>\n"
            "<tr><td style=\"padding:8px 16px 20px;\"><a href=\"https://news.example/read/" + n +
                "\" style=\"background:#b5542c;color:#ffffff;padding:10px 20px;text-decoration:none;\">" + text.left(4) + "</a></td></tr>\n"
            "</table>\n",
            depth - 2);
    }
    body += "<p style=\"font-size:12px;color:#8c7f75;\">" + text.left(30) + " <a href=\"https://news.example/unsubscribe\">Unsubscribe</a></p>\n";
    return "<html><body style=\"margin:0;\">\n" + inLayoutTables(body, 2) + "</body></html>\n";
}

// A digest of `items` links, each with a thumbnail floated left of its title and summary, all in
// `depth` layout tables. About 450 bytes an item.
inline QString thumbnailDigest(int items, int depth) {
    QString body;
    for (int item = 1; item <= items; ++item) {
        const QString n = QString::number(item);
        body += "<div style=\"padding:8px 0;border-bottom:1px solid #e6e0da;\"><img src=\"https://digest.example/t/" + n +
                ".png\" align=\"left\" width=\"64\" height=\"64\" alt=\"\" style=\"margin:0 12px 4px 0;\">"
                "<a href=\"https://digest.example/p/" + n + "\" style=\"font-weight:bold;color:#2a231f;\">Thread " + n +
                ": what we learned moving our builds</a><br><span style=\"color:#6b615a;\">A summary of the discussion, "
                "with the numbers people shared, the one change that mattered, and what the team would do again if "
                "they had to start over tomorrow.</span> <a href=\"https://digest.example/r/" + n + "\">Read</a></div>\n";
    }
    return "<html><body>\n" + inLayoutTables(body + "<p>You get this digest daily. <a href=\"https://digest.example/settings\">Settings</a></p>\n", depth) +
           "</body></html>\n";
}

// A shop's catalog of `products`, two to a row of a table four tables deep, each with its picture
// and, where `rated`, a picture of its rating. About 330 bytes a product, 400 rated.
inline QString productCatalog(int products, bool rated = false) {
    QString rows;
    for (int product = 1; product <= products; product += 2) {
        rows += "<tr>";
        for (int column = 0; column < 2 && product + column <= products; ++column) {
            const QString n = QString::number(product + column);
            rows += "<td width=\"50%\" valign=\"top\" style=\"padding:8px;\"><img src=\"https://shop.example/i/" + n +
                    ".jpg\" width=\"120\" height=\"120\" alt=\"\"><br><b>Mug no. " + n + "</b><br>" +
                    (rated ? "<img src=\"https://shop.example/stars/" + QString::number(3 + product % 3) +
                                 ".png\" width=\"70\" height=\"14\" alt=\"rated\"><br>"
                           : QString()) +
                    "Stoneware, 350 ml, glazed by hand in one of six colours<br>EUR " + QString::number(12 + product % 20) +
                    ".90 <a href=\"https://shop.example/p/" + n + "\">Buy</a></td>";
        }
        rows += "</tr>\n";
    }
    return "<html><body>\n" +
           inLayoutTables("<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\">\n" + rows + "</table>\n<p>Prices include VAT.</p>\n", 3) +
           "</body></html>\n";
}

// A receipt of `rows` lines of `cells` cells each, then its total and the shop's footer.
inline QString receipt(int rows, int cells) {
    QString lines;
    for (int row = 1; row <= rows; ++row) {
        lines += "<tr><td>Item " + QString::number(row) + "</td><td align=\"right\">" + QString::number(1 + row % 3) + "</td>";
        for (int cell = 2; cell < cells; ++cell) lines += "<td align=\"right\">" + QString::number(row % 97) + ".50</td>";
        lines += "</tr>\n";
    }
    return "<html><body><h2>Your receipt</h2>\n<table width=\"100%\" cellpadding=\"2\">\n" + lines +
           "<tr><td><b>Total</b></td><td colspan=\"" + QString::number(cells - 1) + "\" align=\"right\"><b>4,242.00</b></td></tr>\n"
           "</table>\n<p>Thank you for your order. Questions? Reply to this mail.</p></body></html>\n";
}

// `lines` lines of two-letter words, each line ended by CR LF, four tables deep, as a text pasted
// into a builder's cell.
inline QString twoLetterWords(int lines) {
    static const char* const words[] = {"of", "to", "in", "it", "is", "be", "as", "at", "so", "we", "he", "by", "or", "on", "do", "if"};
    QString text;
    for (int line = 0; line < lines; ++line) {
        for (int word = 0; word < 12; ++word) text += QString::fromLatin1(words[(line * 7 + word * 3) % 16]) + ' ';
        text += "\r\n";
    }
    return "<html><body>\r\n" + inLayoutTables("<p>" + text + "</p>\r\nThe end.\r\n", 4) + "</body></html>\r\n";
}

// A mailing list's digest of `messages` messages, each quoting the thread before it `quoteDepth`
// replies deep.
inline QString quotedDigest(int messages, int quoteDepth) {
    QString out = "<html><body>\n";
    for (int message = 1; message <= messages; ++message) {
        const QString n = QString::number(message);
        out += "<div style=\"border-top:1px solid #ccc;padding-top:8px;\"><p><b>Message " + n + "</b><br>From: member" + n +
               "@lists.example<br>Subject: Re: the spring meeting</p>\n<p>I agree with the plan; one thing to add about the "
               "venue, which we should book before the end of the month.</p>\n";
        for (int quote = 0; quote < quoteDepth; ++quote)
            out += "<blockquote style=\"margin:0 0 0 8px;border-left:2px solid #99c;padding-left:8px;\">\n<p>On Monday, member" +
                   QString::number(quote + 1) + " wrote:</p>\n<p>Earlier point " + QString::number(quote + 1) + " of the thread.</p>\n";
        for (int quote = 0; quote < quoteDepth; ++quote) out += "</blockquote>\n";
        out += "</div>\n";
    }
    return out + "<p>End of digest.</p></body></html>\n";
}

// A digest of `messages` plain-text messages of 16 lines each, its lines ended by <br> or, with
// `preformatted`, kept in one <pre>.
inline QString plainTextDigest(int messages, bool preformatted) {
    QString text;
    for (int message = 1; message <= messages; ++message) {
        const QString n = QString::number(message);
        text += "------------------------------\nMessage: " + n + "\nFrom: member" + n + "@lists.example\nSubject: Re: releases\n\n";
        for (int line = 1; line <= 11; ++line) text += "Line " + QString::number(line) + " of the reply, wrapped at seventy characters.\n";
    }
    text += "End of digest\n";
    if (preformatted) return "<html><body><pre>" + text + "</pre></body></html>\n";
    return "<html><body><p>" + text.replace("\n", "<br>\n") + "</p></body></html>\n";
}

// A digest of `messages` messages right to left: a heading, the sender and three paragraphs each
// in `text`.
inline QString rightToLeftDigest(int messages, const QString& text) {
    QString out = "<html><body dir=\"rtl\">\n";
    for (int message = 1; message <= messages; ++message)
        out += "<div dir=\"rtl\" style=\"border-bottom:1px solid #ddd;padding:8px 0;\"><h3>" + QString::number(message) + " " +
               text.left(24) + "</h3>\n<p>member" + QString::number(message) + "@lists.example</p>\n<p>" + text + "</p>\n<p>" +
               text.mid(12) + " " + text + "</p>\n<p>" + text.mid(30) + " " + text + "</p>\n<p>" + text.left(40) + "</p></div>\n";
    return out + "</body></html>\n";
}

// A newsletter of `products` products in `text`, two to a row in Outlook's ghost tables around
// blocks that other programs lay out side by side.
inline QString ghostTableNewsletter(int products, const QString& text) {
    QString body;
    for (int product = 1; product <= products; product += 2) {
        body += "<!--[if mso]><table role=\"presentation\" width=\"100%\"><tr><td width=\"50%\" valign=\"top\"><![endif]-->\n";
        for (int column = 0; column < 2 && product + column <= products; ++column) {
            const QString n = QString::number(product + column);
            if (column == 1) body += "<!--[if mso]></td><td width=\"50%\" valign=\"top\"><![endif]-->\n";
            body += "<div style=\"display:inline-block;width:100%;max-width:280px;vertical-align:top;\">"
                    "<table role=\"presentation\" width=\"100%\"><tr><td style=\"padding:8px;\"><img src=\"https://shop.example/g/" +
                    n + ".jpg\" width=\"264\" height=\"160\" alt=\"\" style=\"display:block;width:100%;\"></td></tr>"
                    "<tr><td style=\"padding:4px 8px;font-size:17px;line-height:24px;font-weight:bold;\">" + n + ". " + text.left(16) +
                    "</td></tr><tr><td style=\"padding:4px 8px;font-size:15px;line-height:22px;\">" + text + "</td></tr>"
                    "<tr><td style=\"padding:4px 8px 16px;\"><a href=\"https://shop.example/b/" + n +
                    "\" style=\"background:#2c6db5;color:#fff;padding:8px 16px;\">" + text.left(6) + "</a></td></tr></table></div>\n";
        }
        body += "<!--[if mso]></td></tr></table><![endif]-->\n";
    }
    return "<html><body>\n" + inLayoutTables(body + "<p><a href=\"https://shop.example/unsubscribe\">Unsubscribe</a></p>\n", 2) +
           "</body></html>\n";
}

// A shop's shipping notice of `items` items, each a row with its picture, four status icons and
// two spacer images, under the shop's and the carrier's logos and over a footer of nine social and
// app-store icons: seven images an item and eleven more. About 730 bytes an item.
inline QString shippingNotice(int items) {
    static const char* const icons[] = {"packed", "shipped", "calendar", "parcel"};
    static const char* const said[] = {"Packed", "Shipped", "Arrives Friday", "Parcel 2 of 3"};
    QString rows;
    for (int item = 1; item <= items; ++item) {
        const QString n = QString::number(item);
        QString status;
        for (int icon = 0; icon < 4; ++icon)
            status += QString("<img src=\"https://shop.example/i/%1.png\" width=\"12\" height=\"12\" alt=\"\"> %2 ")
                          .arg(icons[icon], said[icon]);
        rows += "<tr><td width=\"72\" valign=\"top\"><img src=\"https://shop.example/p/" + n +
                ".jpg\" width=\"64\" height=\"64\" alt=\"\" style=\"display:block;\"></td>"
                "<td valign=\"top\" style=\"font-size:14px;line-height:20px;\"><b>Item " + n + "</b><br>Stoneware mug, 350 ml<br>" +
                status + "</td><td width=\"8\"><img src=\"https://shop.example/spacer.gif\" width=\"8\" height=\"1\" alt=\"\"></td>"
                "<td align=\"right\" valign=\"top\">EUR " + QString::number(12 + item % 20) +
                ".90<img src=\"https://shop.example/spacer.gif\" width=\"1\" height=\"20\" alt=\"\"></td></tr>\n";
    }
    QString footer;
    for (const char* icon : {"facebook", "instagram", "x", "youtube", "pinterest", "app-store", "play-store", "help", "returns"})
        footer += QString("<a href=\"https://shop.example/%1\"><img src=\"https://shop.example/f/%1.png\" width=\"24\" height=\"24\" "
                          "alt=\"%1\"></a> ").arg(icon);
    const QString header = "<table width=\"100%\"><tr><td><img src=\"https://shop.example/logo.png\" width=\"120\" height=\"40\" "
                           "alt=\"Shop\"></td><td align=\"right\"><img src=\"https://carrier.example/logo.png\" width=\"80\" "
                           "height=\"24\" alt=\"Carrier\"></td></tr></table>\n<h2>Your order is on its way</h2>\n";
    return "<html><body>\n" +
           inLayoutTables(header + "<table width=\"100%\" cellpadding=\"4\" cellspacing=\"0\">\n" + rows + "</table>\n<p>" + footer +
                              "</p>\n<p>Questions? Reply to this mail.</p>\n", 2) +
           "</body></html>\n";
}

// A social network's digest of `posts` posts, each with its author's picture, a photo and three
// reaction icons, three tables deep. About 820 bytes a post.
inline QString socialDigest(int posts) {
    QString body;
    for (int post = 1; post <= posts; ++post) {
        const QString n = QString::number(post);
        body += "<table width=\"100%\" cellpadding=\"6\" style=\"border-bottom:1px solid #e6e0da;\"><tr><td width=\"48\" valign=\"top\">"
                "<img src=\"https://social.example/a/" + n + ".jpg\" width=\"40\" height=\"40\" alt=\"\" style=\"border-radius:20px;\"></td>"
                "<td><b>Member " + n + "</b> shared a photo<br><img src=\"https://social.example/p/" + n +
                ".jpg\" width=\"280\" height=\"180\" alt=\"\"><br>The first frost on the allotment this morning, and the last of "
                "the leeks.<br><img src=\"https://social.example/r/like.png\" width=\"16\" height=\"16\" alt=\"\"> 12 "
                "<img src=\"https://social.example/r/love.png\" width=\"16\" height=\"16\" alt=\"\"> 4 "
                "<img src=\"https://social.example/r/comment.png\" width=\"16\" height=\"16\" alt=\"\"> 3</td></tr></table>\n";
    }
    return "<html><body>\n" + inLayoutTables(body + "<p><a href=\"https://social.example/settings\">Settings</a></p>\n", 2) +
           "</body></html>\n";
}

// A newsletter of `articles` articles as older templates lay them out: every gap a spacer image,
// and each article an image and a button image, so eight images an article. About 1 KB an article.
inline QString spacerNewsletter(int articles) {
    const auto spacer = [](int width, int height) {
        return QString("<img src=\"https://news.example/s.gif\" width=\"%1\" height=\"%2\" alt=\"\" style=\"display:block;\">")
            .arg(width)
            .arg(height);
    };
    QString body;
    for (int article = 1; article <= articles; ++article) {
        const QString n = QString::number(article);
        body += "<tr><td width=\"20\">" + spacer(20, 1) + "</td><td>" + spacer(1, 20) + "<img src=\"https://news.example/a/" + n +
                ".jpg\" width=\"560\" height=\"200\" alt=\"\" style=\"display:block;\">" + spacer(1, 10) +
                "<b>Article " + n + ": the spring fair</b><br>Stalls, music and the bake-off, with the results and the photos.<br>" +
                spacer(1, 10) + "<a href=\"https://news.example/r/" + n + "\"><img src=\"https://news.example/read.png\" width=\"120\" "
                "height=\"32\" alt=\"Read\"></a>" + spacer(1, 30) + "</td><td width=\"20\">" + spacer(20, 1) + "</td></tr>\n";
    }
    return "<html><body>\n" +
           inLayoutTables("<table width=\"600\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\">\n" + body + "</table>\n"
                          "<p><a href=\"https://news.example/unsubscribe\">Unsubscribe</a></p>\n", 2) +
           "</body></html>\n";
}

// A chat's transcript of `messages` messages, each with a custom emoji of its own: a small picture
// inline, each a URL of its own. About 300 bytes a message.
inline QString customEmojiTranscript(int messages) {
    const QString emoji = dataUrl(png(8, 8, Qt::darkYellow));
    QString body;
    for (int message = 1; message <= messages; ++message) {
        const QString n = QString::number(message);
        body += "<p style=\"margin:2px 0;\"><b>member" + QString::number(message % 7) + "</b> 10:" +
                QString::number(10 + message % 50) + " That works for me, see you there <img src=\"" + emoji + "#" + n +
                "\" width=\"16\" height=\"16\" alt=\":" + n + ":\"></p>\n";
    }
    return "<html><body>\n" + body + "<p>End of the transcript.</p></body></html>\n";
}

struct MailShape {
    std::string name;
    QString html;
};

// One of each shape above, at sizes past the cut tries' bounds (all but the Chinese newsletter,
// whose breaks between Han characters those bounds count as cheaply as the layout lays them out):
// they lay out whole in some two seconds of processor time at most in a Release build. Those of
// small images hold more than the cut tries' 2,000.
inline std::vector<MailShape> ordinaryMailShapes() {
    return {
        {"Japanese newsletter, 150 cards 4 tables deep", cjkNewsletter(150, 4, copy::japanese())},
        {"Chinese newsletter, 150 cards 10 tables deep", cjkNewsletter(150, 10, copy::chinese())},
        {"digest of 600 floated thumbnails, 3 tables deep", thumbnailDigest(600, 3)},
        {"digest of 400 floated thumbnails, 4 tables deep", thumbnailDigest(400, 4)},
        {"catalog of 800 products, 4 tables deep", productCatalog(800)},
        {"catalog of 1,200 products, 4 tables deep", productCatalog(1200)},
        {"receipt of 1,000 rows of 4 cells", receipt(1000, 4)},
        {"receipt of 1,500 rows of 5 cells", receipt(1500, 5)},
        {"two-letter words with CR LF, 4 tables deep", twoLetterWords(5000)},
        {"shipping notice of 300 items, 2,111 images", shippingNotice(300)},
        {"catalog of 1,200 rated products, 2,400 images", productCatalog(1200, true)},
        {"social digest of 500 posts, 2,500 images", socialDigest(500)},
        {"spacer-image newsletter of 300 articles, 2,400 images", spacerNewsletter(300)},
        {"chat transcript of 2,400 custom emoji", customEmojiTranscript(2400)},
    };
}

// Long ordinary mails, taller than 32,768 pixels at the preview's width.
inline std::vector<MailShape> longMailShapes() {
    return {
        {"digest of 120 messages quoting 6 deep", quotedDigest(120, 6)},
        {"digest of 200 messages quoting 8 deep", quotedDigest(200, 8)},
        {"plain-text digest of 200 messages in <br>", plainTextDigest(200, false)},
        {"plain-text digest of 200 messages in <pre>", plainTextDigest(200, true)},
        {"Arabic digest of 180 messages", rightToLeftDigest(180, copy::arabic())},
        {"Hebrew digest of 200 messages", rightToLeftDigest(200, copy::hebrew())},
        {"Thai ghost-table newsletter of 280 products", ghostTableNewsletter(280, copy::thai())},
        {"Hindi ghost-table newsletter of 240 products", ghostTableNewsletter(240, copy::hindi())},
        {"Korean ghost-table newsletter of 280 products", ghostTableNewsletter(280, copy::korean())},
        {"Latin ghost-table newsletter of 320 products", ghostTableNewsletter(320, copy::latin())},
    };
}

}  // namespace vantrel::testing
