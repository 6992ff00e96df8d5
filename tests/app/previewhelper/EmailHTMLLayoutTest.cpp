#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTextTable>

#include "app/previewhelper/EmailHTMLDocument.h"
#include "app/previewhelper/EmailHTMLNesting.h"
#include "app/previewhelper/EmailHTMLStyle.h"
#include "app/previewhelper/EmailPreviewLayoutText.h"
#include "preview/HostileMailShapes.h"
#include "preview/MailBodies.h"
#include "previewhelper/ProcessorTime.h"
#include "support/FakePeer.h"
#include "support/TempDir.h"

namespace vantrel {
namespace {

using testing::dataUrl;
using testing::FakePeer;
using testing::nested;
using testing::png;
using testing::redPng;
using testing::repeated;
using testing::ScriptedResponse;
using testing::TempDir;

QImage paint(QTextDocument& document, int width = 600) {
    document.setTextWidth(width);
    const QSize size(width, std::max(50, static_cast<int>(document.size().height()) + 1));
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    document.drawContents(&painter, QRectF(QPointF(0, 0), size));
    return image;
}

int pixelsWhere(const QImage& image, const std::function<bool(QColor)>& test) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += test(image.pixelColor(x, y)) ? 1 : 0;
    return count;
}

bool isRed(QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }
bool isInk(QColor c) { return c.lightness() < 200; }

void layOut(EmailHTMLDocument& document, const QString& html) {
    document.setHtml(emailPreviewLayoutText(html));
    document.setTextWidth(600);
    (void)document.size();
}

// Watches a layout; should it hang on the FIFO, the watchdog opens the FIFO for writing to free
// the reader, and the test fails instead of hanging.
class FifoWatchdog {
public:
    explicit FifoWatchdog(std::filesystem::path fifo) : fifo_(std::move(fifo)), thread_([this] { watch(); }) {}
    ~FifoWatchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    bool fired() const { return fired_.load(); }

private:
    void watch() {
        std::unique_lock lock(mutex_);
        if (wake_.wait_for(lock, std::chrono::seconds(30), [this] { return done_; })) return;
        fired_ = true;
        // A reader may come back to it: keep freeing it until the layout is over.
        do {
            const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        } while (!wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return done_; }));
    }

    std::filesystem::path fifo_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

TEST(EmailHTMLDocument, NothingOfTheMailIsFetchedLoadedOrRun) {
    FakePeer peer;
    peer.on("GET", "/pixel.png", ScriptedResponse::bytes(200, redPng().toStdString(), "image/png"));
    peer.on("GET", "/style.css", ScriptedResponse::text(200, "body { color: red }"));
    TempDir folder;
    const QString localPng = QString::fromStdString((folder / "pixel.png").string());
    {
        QFile file(localPng);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(redPng());
    }
    const auto fifo = folder / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const QString fifoPath = QString::fromStdString(fifo.string());
    const QString remote = QString::fromStdString(peer.baseURL());

    // A mail's own document, head and all, as mail programs send it.
    const QString html =
        "<html><head><link rel=\"stylesheet\" href=\"" + remote + "/style.css\">"
        "<style>@import url(" + remote + "/style.css); p { background-image: url(" + remote + "/pixel.png) }</style>"
        "</head><body onload=\"location='" + remote + "/onload'\">"
        "<p style=\"background: url('" + remote + "/pixel.png')\">Receipt total 42.00</p>"
        "<img src=\"" + remote + "/pixel.png\" width=40 height=40>"
        "<img src=\"https://127.0.0.1:" + QString::number(peer.port()) + "/pixel.png\">"
        "<img src=\"file:///dev/zero\"><img src=\"/dev/zero\"><img src=\"" + fifoPath + "\">"
        "<img src=\"" + localPng + "\"><img src=\"file://" + localPng + "\"><img src=\"pixel.png\"><img src=\"cid:part1@mail\">"
        "<table background=\"" + fifoPath + "\"><tr><td background=\"" + localPng + "\">cell</td></tr></table>"
        "<iframe src=\"" + remote + "/frame.html\"></iframe>"
        "<script>document.write('SCRIPT-RAN')</script>"
        "<a href=\"" + remote + "/link\">link</a></body></html>";

    // A relative source is looked for beside nothing: not in the current folder either.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(folder.path().string()));
    EmailHTMLDocument document;
    QImage painted;
    {
        FifoWatchdog watchdog(fifo);
        layOut(document, html);
        painted = paint(document);
        EXPECT_FALSE(watchdog.fired()) << "the layout waited on a FIFO";
    }
    QDir::setCurrent(previous);

    EXPECT_EQ(peer.requestCount(), 0u);
    EXPECT_GT(document.resourceRequests(), 0);  // asked, and refused
    EXPECT_EQ(pixelsWhere(painted, isRed), 0) << "a remote or local image was drawn";
    EXPECT_GT(pixelsWhere(painted, isInk), 0) << "the body text was not drawn";
    EXPECT_TRUE(document.toPlainText().contains("Receipt total 42.00")) << document.toPlainText().toStdString();
    EXPECT_FALSE(document.toPlainText().contains("SCRIPT-RAN"));
    EXPECT_FALSE(document.toPlainText().contains("document.write"));
}

TEST(EmailHTMLDocument, InlineImagesUpToTheLimitAreDrawn) {
    EmailHTMLDocument document;
    layOut(document, "<p>logo</p><img src=\"" + dataUrl(redPng()) + "\">");
    EXPECT_GT(pixelsWhere(paint(document), isRed), 1000);

    // Over a megabyte: not decoded. Noise does not compress, so the PNG stays that large.
    QImage noise(800, 800, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, static_cast<QRgb>((x * 2654435761u) ^ (y * 40503u)));
    QByteArray big;
    QBuffer buffer(&big);
    buffer.open(QIODevice::WriteOnly);
    noise.save(&buffer, "PNG");
    ASSERT_GT(big.size(), EmailHTMLDocument::kMaxInlineImageBytes);
    EXPECT_TRUE(decodeInlineImage(QUrl(dataUrl(big))).isNull());
    EXPECT_FALSE(decodeInlineImage(QUrl(dataUrl(redPng()))).isNull());
    EXPECT_TRUE(decodeInlineImage(QUrl("data:text/plain,hello")).isNull());
    EXPECT_TRUE(decodeInlineImage(QUrl("data:image/png;base64,!!!")).isNull());
}

// How deep the elements of written-out markup nest, and how deep its tables.
std::pair<int, int> nestingOf(const std::string& html) {
    static const std::set<std::string> voids = {"br", "img", "hr", "meta", "link", "input", "col", "wbr"};
    std::vector<std::string> open;
    int deepest = 0;
    int tables = 0;
    for (std::size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
        const bool closing = html[at + 1] == '/';
        std::size_t end = at + (closing ? 2 : 1);
        while (end < html.size() && std::isalnum(static_cast<unsigned char>(html[end]))) ++end;
        const std::string name = html.substr(at + (closing ? 2 : 1), end - at - (closing ? 2 : 1));
        if (closing) {
            EXPECT_FALSE(open.empty()) << "an end tag with nothing open: " << name;
            if (open.empty()) break;
            EXPECT_EQ(open.back(), name) << "the written markup does not nest";
            open.pop_back();
        } else if (!voids.contains(name)) {
            open.push_back(name);
            deepest = std::max(deepest, static_cast<int>(open.size()));
            tables = std::max(tables, static_cast<int>(std::count(open.begin(), open.end(), "table")));
        }
    }
    return {deepest, tables};
}

TEST(EmailHTMLNesting, HostileNestingIsFlattenedToTheLimitsAndKeepsItsText) {
    const EmailHTMLNestingLimits limits;
    const QString cases[] = {
        nested("<table><tr><td>", "</td></tr></table>", 3000),
        nested("<TABLE\x01><tr><td>", "</td></tr></table>", 50),
        nested("<table/><tr><td>", "", 50),
        nested("<ul><li>", "</li></ul>", 6000),
        nested("<blockquote>", "</blockquote>", 10000),
        repeated("<span>x ", 20000) + "deepest",
        repeated("<div title='a>b' class=\"<table>\">", 5000) + "deepest",
    };
    for (const QString& body : cases) {
        const QByteArray bytes = body.toUtf8();
        bool cut = false;
        const std::string flat = flattenEmailHTMLNesting(std::string_view(bytes.constData(), bytes.size()), limits, &cut);
        const auto [depth, tables] = nestingOf(flat);
        EXPECT_LE(depth, limits.maxDepth) << body.left(40).toStdString();
        EXPECT_LE(tables, limits.maxTableDepth) << body.left(40).toStdString();
        // Flattened elements start no lines: the text is all kept.
        EXPECT_FALSE(cut) << body.left(40).toStdString();
        EXPECT_NE(flat.find("deepest"), std::string::npos) << body.left(40).toStdString();
    }
}

TEST(EmailHTMLNesting, HonestMarkupKeepsItsShape) {
    const std::pair<std::string, std::string> cases[] = {
        {"<p>One<p>Two", "<p>One</p><p>Two"},
        {"<ul><li>a<li>b</ul>", "<ul><li>a</li><li>b</li></ul>"},
        {"<table><tr><td>1<td>2<tr><td>3</table>", "<table><tr><td>1</td><td>2</td></tr><tr><td>3</td></tr></table>"},
        {"<b>bold</i></b> <I>it</I>", "<b>bold</b> <i>it</i>"},
        {"a < b & c <!-- note --> d <!DOCTYPE html>", "a &lt; b & c  d "},
        {"<script>document.write('<b>')</script>ok<SCRIPT src=x></SCRIPT>", "ok"},
        {"<a href='x?a=1&b=\"2\"' title=plain hidden>t</a>", "<a href=\"x?a=1&b=&quot;2&quot;\" title=\"plain\" hidden=\"\">t</a>"},
        {"<style>p > b { color: red }</style><img src=x><br/>", "<style>p > b { color: red }</style><img src=\"x\"><br>"},
        {"<html><body><p>Hi</p></body></html>", "<html><body><p>Hi</p></body></html>"},
    };
    for (const auto& [body, expected] : cases) EXPECT_EQ(flattenEmailHTMLNesting(body), expected) << body;
}

// The text the layout reads from a body.
QString plainTextOf(const std::string& html) {
    QTextDocument document;
    document.setHtml(QString::fromStdString(html));
    return document.toPlainText();
}

TEST(EmailHTMLNesting, AReferenceIsWrittenOutOnlyAsItReads) {
    const std::pair<std::string, std::string> cases[] = {
        // A '&' the layout reads as itself, then a ';' spelled as a reference: text, no line feed.
        {"<pre>&#10&#59;</pre>", "<pre>&amp;#10;</pre>"},
        {"<pre>&#7&#59;</pre>", "<pre>&amp;#7;</pre>"},
        {"<pre>&#1&#x3b;</pre>", "<pre>&amp;#1;</pre>"},
        {"<pre>&#x2028&#59;x&nbsp&#59;</pre>", "<pre>&amp;#x2028;x&amp;nbsp;</pre>"},
        // Markup left out between them.
        {"<pre>&#1<!-- -->0;</pre>", "<pre>&amp;#10;</pre>"},
        {"<pre>&#10<?x?>;</pre>", "<pre>&amp;#10;</pre>"},
        // In attributes and style sheets.
        {"<p title=\"&#10&#59;\">x</p>", "<p title=\"&amp;#10;\">x</p>"},
        {"<p style=\"font-family:'&#10&#59;'\">x</p>", "<p style=\"font-family:'&amp;#10;'\">x</p>"},
        {"<style>p{font-family:'&#7&#59;'}</style><p>x</p>", "<style>p{font-family:'&amp;#7;'}</style><p>x</p>"},
        // The layout ends a reference within nine characters of its '&'.
        {"x&#0000049;y&#00000049;z", "x1y&#00000049;z"},
        // Ampersands that end no reference stay as written.
        {"R&D<br>AT&T <a href=\"?a=1&b=2&c=3\">x</a> &#38;#10;", "R&D<br>AT&T <a href=\"?a=1&b=2&c=3\">x</a> &amp;#10;"},
    };
    for (const auto& [body, expected] : cases) {
        const std::string flat = flattenEmailHTMLNesting(body);
        EXPECT_EQ(flat, expected) << body;
        EXPECT_EQ(flattenEmailHTMLNesting(flat), flat) << body;
        EXPECT_EQ(plainTextOf(flat).toStdString(), plainTextOf(body).toStdString()) << body;
    }
}

// Lays a body out as the preview's renderer does, and says how much processor time that took:
// what a busy machine does not change.
std::int64_t layOutProcessorTime(const QString& html, EmailHTMLDocument& document) {
    return testing::processorMillisecondsOf([&] { layOut(document, html); });
}

std::string flatten(const QString& body, bool* cut = nullptr) {
    const QByteArray bytes = body.toUtf8();
    return flattenEmailHTMLNesting(std::string_view(bytes.constData(), bytes.size()), {}, cut);
}

TEST(EmailHTMLNesting, EveryLengthPassedOnIsBroughtWithinItsBound) {
    const std::pair<std::string, std::string> cases[] = {
        {"<table cellpadding=\"1000000000\" cellspacing=2147483647 border=1e9 width=99999999999%>",
         "<table cellpadding=\"128\" cellspacing=\"128\" border=\"128\" width=\"100%\">"},
        {"<td width=\"1e12\" height=\"40000\" colspan=1000000 rowspan=+1e6>", "<td width=\"4096\" height=\"1024\" colspan=\"100\" rowspan=\"100\">"},
        {"<table border=\"inf\" cellpadding=NaN><hr size=99999><font size=100000>",
         "<table border=\"\" cellpadding=\"\"><hr size=\"128\"><font size=\"7\">"},
        {"<img width=33554432 height=-33554432 hspace=5000 vspace=5000>", "<img width=\"4096\" height=\"-4096\" hspace=\"128\" vspace=\"128\">"},
        {"<p style=\"margin: 1000000000px 0 -5e9pt 2in; padding-top: 99999em; border: 2147483647px solid rgb(255, 0, 0)\">",
         "<p style=\"margin: 128px 0 -128px 128px; padding-top: 128px; border: 128px solid rgb(255, 0, 0)\">"},
        {"<p style='font-size:1000000px;line-height:1e9px;text-indent:99999in;letter-spacing:1000000px;word-spacing:300%'>",
         "<p style=\"font-size:72px;line-height:144px;text-indent:1024px;letter-spacing:64px;word-spacing:300%\">"},
        {"<div style=\"width:1000000000px; height: 100000000%; min-height: 1e308px; -qt-block-indent: 100000\">",
         "<div style=\"width:4096px; height: 100%; min-height: 1024px; -qt-block-indent: 8\">"},
        {"<span style=\"font: bold 1000000px/1e9px Arial; line-height: 1000000\">", "<span style=\"font: bold 72px/72px Arial; line-height: 4\">"},
        // Character references are read as the layout reads them.
        {"<table cellpadding=\"&#49;000000000\"><td style=\"&#112;adding: &#x31;000000000px\" title=\"&#60;&#38;&#34;&#233;\">",
         "<table cellpadding=\"128\"><td style=\"padding: 128px\" title=\"&lt;&amp;&quot;&#233;\">"},
        {"<style>td { padding: &#49;000000000px }</style>", "<style>td { padding: 128px }</style>"},
        {"&#49; &amp;#49; &#38;#49; &#60;b&#62;", "1 &amp;#49; &amp;#49; &lt;b&gt;"},
        // Lengths within bounds, and numbers that are no lengths, stay as written.
        {"<td style=\"padding:10px 2em; color:#1000000; font-weight: 700; font-family: 'F 1000000px'; z-index: 99999999\" width=600 height=50%>",
         "<td style=\"padding:10px 2em; color:#1000000; font-weight: 700; font-family: 'F 1000000px'; z-index: 99999999\" width=\"600\" height=\"50%\">"},
        {"<style>td { padding: 1000000000px } p{font-size:2em;margin:0 0 16px}</style>",
         "<style>td { padding: 128px } p{font-size:2em;margin:0 0 16px}</style>"},
    };
    for (const auto& [body, expected] : cases) EXPECT_EQ(flattenEmailHTMLNesting(body), expected) << body;
}

TEST(EmailHTMLDocument, BodiesWithHugeLengthsLayOutAtOnce) {
    // Each kept the layout busy for good.
    const std::pair<const char*, QString> cases[] = {
        {"cell padding", "<table cellpadding=\"1000000000\"><tr><td>x</td></tr></table>"},
        {"cell spacing", "<table cellspacing=\"2147483647\"><tr><td>x</td></tr></table>"},
        {"cell padding in style", "<table><tr><td style=\"padding: 1000000000px\">x</td></tr></table>"},
        {"table margin in a style sheet", "<style>table { margin: 1000000000px }</style><table><tr><td>x</td></tr></table>"},
        {"margins adding up", repeated("<p style=\"margin-top:10000px\">x</p>", 1000)},
        {"line heights adding up", repeated("<p style=\"line-height:10000px\">x</p>", 1000)},
    };
    ASSERT_EQ(cases[0].second.size(), 59);
    for (const auto& [name, body] : cases) {
        EmailHTMLDocument document;
        // Generous: each takes a fraction of it.
        EXPECT_LT(layOutProcessorTime(body, document), 10000) << name;
        EXPECT_TRUE(document.toPlainText().contains("x")) << name;
    }
}

// The rules kept of the style sheets in flattened markup, and their selectors.
std::pair<int, int> styleRulesIn(const std::string& flat) {
    int rules = 0;
    int selectors = 0;
    for (std::size_t at = flat.find("<style>"); at != std::string::npos; at = flat.find("<style>", at + 1)) {
        const std::size_t end = flat.find("</style>", at);
        const std::string css = flat.substr(at + 7, end - at - 7);
        rules += static_cast<int>(std::count(css.begin(), css.end(), '{'));
        selectors += static_cast<int>(std::count(css.begin(), css.end(), '{') + std::count(css.begin(), css.end(), ','));
    }
    return {rules, selectors};
}

TEST(EmailHTMLNesting, StyleSheetsAreBoundedByTheElementsTheyMeet) {
    QString manyRules = "<style>";
    for (int i = 0; i < 40000; ++i) manyRules += ".c" + QString::number(i) + " span { color: red }";
    manyRules += "</style>";
    const int elements = 5000;
    const std::string flat = flatten(manyRules + repeated("<span>x</span>", elements));
    const auto [rules, selectors] = styleRulesIn(flat);
    EXPECT_GT(rules, 0);
    // Each rule here is one selector and one declaration.
    EXPECT_LE(2L * rules * elements, EmailStyleSheets::kMaxMatching);

    // Fewer elements leave room for more, up to a bound of their own.
    const auto [fewRules, fewSelectors] = styleRulesIn(flatten(manyRules + "<span>x</span>"));
    EXPECT_GT(fewRules, rules);
    EXPECT_LE(fewRules, EmailStyleSheets::kMaxUnits / 2);

    // Sibling combinators walk every element's siblings, and long selectors its ancestors: left out.
    const std::pair<std::string, std::string> cases[] = {
        {"<style>p + p { color: red } a ~ b { color: red } h1, b~i, h2 { margin: 0 }</style>", "<style>  h1, h2 { margin: 0 }</style>"},
        {"<style>a b c d e f { color: red } a b c d e f g { color: red }</style>", "<style>a b c d e f { color: red } </style>"},
        {"<style>@import url(x.css); @font-face { src: url(f) } @media screen { p { margin: 1000000px } }</style>",
         "<style>  @media screen { p { margin: 128px } }</style>"},
        {"<style>/* note */ p[title=\"a{b}\"] { color: red }</style>", "<style> p[title=\"a{b}\"] { color: red }</style>"},
    };
    for (const auto& [body, expected] : cases) EXPECT_EQ(flattenEmailHTMLNesting(body), expected) << body;
}

TEST(EmailHTMLNesting, EveryLineRuleAndColumnCountsTowardTheLimits) {
    const EmailHTMLNestingLimits limits;
    const QString lineFeeds = repeated("x\n", 5000);
    struct Case {
        const char* name;
        QString body;
        bool cut;
    };
    const Case cases[] = {
        {"preformatted by a style attribute", "<div style=\"white-space: pre\">" + lineFeeds + "</div>", true},
        {"preformatted by a style sheet", "<style>.code { white-space: pre-wrap }</style><div class=\"a code\">" + lineFeeds, true},
        {"preformatted by a later style sheet", "<p id=note>" + lineFeeds + "</p><style>body p#NOTE { white-space:pre-line }</style>", true},
        {"preformatted element", "<xmp>" + lineFeeds + "</xmp>", true},
        {"line feeds as references", "<pre>" + repeated("x&#10;", 5000) + "</pre>", true},
        {"line separators", "<pre>" + repeated(QString("x") + QChar(0x2028) + "x&#x2029;", 2500) + "</pre>", true},
        {"preformatted by a referenced style", "<p style=\"white&#45;space: pre\">" + lineFeeds, true},
        {"rules", repeated("<hr>", 5000), true},
        {"blocks", repeated("<blockquote></blockquote>", 5000), true},
        {"cells", "<table>" + repeated("<tr>" + repeated("<td>x</td>", 20), 300) + "</table>", true},
        {"spanning cells", "<table>" + repeated("<tr><td colspan=50>x</td>", 100) + "</table>", true},
        // Line feeds that do not start lines do not count.
        {"line feeds in a paragraph", "<p>" + lineFeeds + "</p>", false},
        {"pre elsewhere", "<style>pre { white-space: pre-wrap }</style><p>" + lineFeeds + "</p>", false},
    };
    for (const Case& c : cases) {
        bool cut = false;
        flatten(c.body, &cut);
        EXPECT_EQ(cut, c.cut) << c.name;
    }

    // A row keeps its first columns; the text of the rest joins one more cell.
    const std::string wide = flatten("<table><tr>" + repeated("<td>x</td>", 60000) + "<td>end</td></tr></table>");
    std::size_t cells = 0;
    for (std::size_t at = wide.find("<td>"); at != std::string::npos; at = wide.find("<td>", at + 1)) ++cells;
    EXPECT_EQ(cells, static_cast<std::size_t>(limits.maxColumns) + 1);
    EXPECT_NE(wide.find(" x x end</td></tr></table>"), std::string::npos);
    const auto [depth, tables] = nestingOf(wide);
    EXPECT_EQ(tables, 1);
}

// The tables the layout builds for a body, each as its rows and columns, outermost first.
std::vector<std::pair<int, int>> tableGridsOf(const std::string& html) {
    QTextDocument document;
    document.setHtml(QString::fromStdString(html));
    std::vector<std::pair<int, int>> grids;
    std::vector<QTextFrame*> frames = {document.rootFrame()};
    while (!frames.empty()) {
        QTextFrame* frame = frames.back();
        frames.pop_back();
        if (const auto* table = qobject_cast<QTextTable*>(frame)) grids.emplace_back(table->rows(), table->columns());
        for (QTextFrame* child : frame->childFrames()) frames.push_back(child);
    }
    return grids;
}

// The layout builds a table as a grid of its rows by its widest row's columns, each cell in the
// first column of its row that no cell spanning rows from above holds, and lays out every cell
// of it: those columns count toward a row's limit, and the grid's cells toward the limit of
// cells, with each span as the layout reads it (the last of a repeated attribute).
TEST(EmailHTMLNesting, TheGridATableBuildsCountsTowardTheLimits) {
    const EmailHTMLNestingLimits limits;
    struct Case {
        const char* name;
        QString body;
        bool cut;
    };
    const Case cases[] = {
        {"a staircase of rowspans", testing::rowspanStaircase(2990), true},
        {"a staircase of two cells a row", testing::rowspanStaircase(1990, 100, 2), true},
        {"a staircase of 100 cells a row", testing::rowspanStaircase(40, 100, 100), true},
        {"a colspan repeated", "<table>" + repeated("<tr><td colspan=1 colspan=100>x</td></tr>", 41) + "</table>", true},
        {"a wide first row over rows of one cell",
         "<table><tr>" + repeated("<td>h</td>", 20) + "</tr>" + repeated("<tr><td>x</td></tr>", 300) + "</table>", true},
        {"a short staircase", testing::rowspanStaircase(30), false},
        {"a receipt of 990 rows", "<table>" + repeated("<tr><td>Item</td><td>1</td><td>2.00</td><td>2.00</td></tr>", 990) + "</table>",
         false},
    };
    for (const Case& c : cases) {
        bool cut = !c.cut;
        const std::string flat = flatten(c.body, &cut);
        EXPECT_EQ(cut, c.cut) << c.name;
        long cells = 0;
        for (const auto& [rows, columns] : tableGridsOf(flat)) cells += static_cast<long>(rows) * columns;
        EXPECT_LE(cells, limits.maxCells) << c.name;
        EXPECT_EQ(flattenEmailHTMLNesting(flat), flat) << c.name;
    }

    // Cells pushed past the limit of columns by a cell from the row above join one more.
    const std::string held = flatten("<table><tr><td rowspan=2 colspan=60>a</td></tr><tr>" + repeated("<td>b</td>", 50) + "</tr></table>");
    const auto grids = tableGridsOf(held);
    ASSERT_EQ(grids.size(), 1u);
    EXPECT_EQ(grids.front().second, limits.maxColumns + 1);
    EXPECT_NE(held.find("<td>b b b b b b b b b b</td></tr></table>"), std::string::npos) << held;
}

TEST(EmailHTMLNesting, WhatALimitLeavesReadsTheSameWhenRewrittenAgain) {
    const std::pair<std::string, std::string> cases[] = {
        // The cells past a row's columns join one more cell, which needs no space before its text.
        {"<table><tr><td colspan=\"100\">a</td><td>b</td></tr></table>", "<table><tr><td colspan=\"100\">a</td><td>b</td></tr></table>"},
        {"<table><tr><td colspan=100>a</td><th>b</th><td>c</td></tr></table>", "<table><tr><td colspan=\"100\">a</td><th>b c</th></tr></table>"},
        {"<table><tr><td colspan=100>a<td>b<td>c</table>", "<table><tr><td colspan=\"100\">a b c</td></tr></table>"},
        // The end of one ends what is open in it, a table whose end is left out too.
        {"<table><tr><td colspan=100>a</td><td><b>b</td><td>c<table>d</td><td>e</table>",
         "<table><tr><td colspan=\"100\">a</td><td><b>b</b> c<table>d</table> e</td></tr></table>"},
        // A line break cut at the limit of lines is cut whole: a carriage return left on its own
        // would be one more line.
        {"<pre>" + repeated("x\r\n", 3000).toStdString(), "<pre>" + repeated("x\r\n", 2999).toStdString() + "x"},
        {"<pre>" + repeated("x\r\n\r", 3000).toStdString(), "<pre>" + repeated("x\r\n\r", 1499).toStdString() + "x\r\n"},
        // The body ends there: the element after the text cut is left out.
        {"<pre>" + repeated("x\n", 3000).toStdString() + "<img src=x>", "<pre>" + repeated("x\n", 2999).toStdString() + "x"},
    };
    for (const auto& [body, expected] : cases) {
        bool cut = false;
        const std::string once = flattenEmailHTMLNesting(body, {}, &cut);
        EXPECT_EQ(once, expected) << body.substr(0, 60);
        EXPECT_EQ(flattenEmailHTMLNesting(once), once) << body.substr(0, 60);
    }
}

TEST(EmailHTMLDocument, DeeplyNestedBodiesLayOutWithoutCrashingOrStalling) {
    const std::pair<const char*, QString> cases[] = {
        {"3,000 nested tables", nested("<table><tr><td>", "</td></tr></table>", 3000)},
        {"18 nested tables", nested("<table><tr><td>", "</td></tr></table>", 18)},
        {"6,000 nested lists", nested("<ul><li>", "</li></ul>", 6000)},
        {"10,000 nested blockquotes", nested("<blockquote>", "</blockquote>", 10000)},
        {"20,000 unclosed spans", repeated("<span>x ", 20000)},
    };
    for (const auto& [name, body] : cases) {
        EmailHTMLDocument document;
        // Generous: each took seconds before, or crashed.
        EXPECT_LT(layOutProcessorTime(body, document), 3000) << name;
        bool cut = false;
        emailPreviewLayoutText(body, &cut);
        EXPECT_TRUE(cut || document.toPlainText().contains(name[0] == '2' ? "x" : "deepest")) << name;
    }
}

TEST(EmailHTMLDocument, InlineImagesAreDecodedWithinTheLimitsOfTheirRealSize) {
    // One past the side: refused from its header.
    EXPECT_TRUE(decodeInlineImage(QUrl(dataUrl(png(4097, 4096)))).isNull());
    // Not a raster image.
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"10\" height=\"10\"/></svg>";
    EXPECT_TRUE(decodeInlineImage(QUrl("data:image/svg+xml;base64," + QString::fromLatin1(svg.toBase64()))).isNull());

    // Three of the largest, each its own resource: two are decoded, and the third is not.
    const QString large = dataUrl(png(4096, 4096));
    EmailHTMLDocument document;
    layOut(document, "<img src=\"" + large + "#1\"><img src=\"" + large + "#2\"><img src=\"" + large + "#3\">");
    EXPECT_EQ(document.decodedPixels(), EmailHTMLDocument::kMaxDecodedPixels);

    // A declared height past the side shrinks to it, keeping the image's shape.
    EmailHTMLDocument tall;
    layOut(tall, "<img width=10 height=33554432 src=\"" + dataUrl(png(8, 8)) + "\">");
    EXPECT_LE(tall.size().height(), EmailHTMLDocument::kMaxInlineImageSide + 50);
}

}  // namespace
}  // namespace vantrel
