#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <functional>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include "app/preview/EmailHTMLDocument.h"
#include "app/preview/EmailHTMLNesting.h"
#include "app/preview/EmailHTMLPreview.h"
#include "app/preview/EmailHTMLRenderer.h"
#include "app/preview/EmailPreviewPage.h"
#include "support/FakePeer.h"
#include "support/TempDir.h"

namespace vantrel {
namespace {

using testing::FakePeer;
using testing::ScriptedResponse;
using testing::TempDir;

QByteArray redPng(int side = 40) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString dataUrl(const QByteArray& png) { return "data:image/png;base64," + QString::fromLatin1(png.toBase64()); }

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
        if (wake_.wait_for(lock, std::chrono::seconds(5), [this] { return done_; })) return;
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

TEST(EmailHTMLPreview, NothingOfTheMailIsFetchedLoadedOrRun) {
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
    QElapsedTimer timer;
    timer.start();
    QImage painted;
    {
        FifoWatchdog watchdog(fifo);
        layOut(document, html);
        painted = paint(document);
        EXPECT_FALSE(watchdog.fired()) << "the layout waited on a FIFO";
    }
    QDir::setCurrent(previous);

    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_EQ(peer.requestCount(), 0u);
    EXPECT_GT(document.resourceRequests(), 0);  // asked, and refused
    EXPECT_EQ(pixelsWhere(painted, isRed), 0) << "a remote or local image was drawn";
    EXPECT_GT(pixelsWhere(painted, isInk), 0) << "the body text was not drawn";
    EXPECT_TRUE(document.toPlainText().contains("Receipt total 42.00")) << document.toPlainText().toStdString();
    EXPECT_FALSE(document.toPlainText().contains("SCRIPT-RAN"));
    EXPECT_FALSE(document.toPlainText().contains("document.write"));
}

TEST(EmailHTMLPreview, InlineImagesUpToTheLimitAreDrawn) {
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

// Until the preview's layout has come back from the renderer.
bool laidOut(EmailHTMLPreview& preview) {
    return QTest::qWaitFor([&] { return !preview.busy(); }, 60000);
}

TEST(EmailHTMLPreview, TheHeightFollowsTheLayoutButNeverGoesBelowTheMinimum) {
    EmailHTMLPreview preview;
    preview.setWidth(600);
    preview.setHtml("<p>Short</p>");
    ASSERT_TRUE(laidOut(preview));
    EXPECT_EQ(preview.implicitHeight(), 280);

    QString longBody;
    for (int i = 0; i < 400; ++i) longBody += "<p>Line " + QString::number(i) + "</p>";
    preview.setHtml(longBody);
    ASSERT_TRUE(laidOut(preview));
    const qreal height = preview.implicitHeight();
    EXPECT_GT(height, EmailHTMLPreview::kTileHeight);
    EXPECT_FALSE(preview.cut());
    // Narrower, the same text wraps no less.
    preview.setWidth(300);
    ASSERT_TRUE(laidOut(preview));
    EXPECT_GE(preview.implicitHeight(), height);
}

QString repeated(const QString& text, int times) {
    QString out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

QString nested(const QString& open, const QString& close, int depth) {
    return repeated(open, depth) + "deepest" + repeated(close, depth);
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

// Lays a body out as the preview's renderer does, and says how long that took.
qint64 layOutTimed(const QString& html, EmailHTMLDocument& document) {
    QElapsedTimer timer;
    timer.start();
    layOut(document, html);
    return timer.elapsed();
}

TEST(EmailHTMLPreview, DeeplyNestedBodiesLayOutWithoutCrashingOrStalling) {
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
        EXPECT_LT(layOutTimed(body, document), 3000) << name;
        bool cut = false;
        emailPreviewLayoutText(body, &cut);
        EXPECT_TRUE(cut || document.toPlainText().contains(name[0] == '2' ? "x" : "deepest")) << name;
    }
}

TEST(EmailHTMLPreview, LayingOutRunsOnTheRendererAndACancelledLayoutIsNeverMade) {
    QQmlEngine engine;
    const auto renderer = emailHTMLRendererOf(&engine);
    ASSERT_NE(renderer, nullptr);
    const auto holdRenderer = [&] {
        auto release = std::make_shared<std::promise<void>>();
        renderer->post([released = release->get_future().share()] { released.wait(); });
        return release;
    };
    const auto drain = [&] {
        std::promise<void> drained;
        renderer->post([&] { drained.set_value(); });
        drained.get_future().wait();
        QCoreApplication::processEvents();
    };

    auto preview = std::make_unique<EmailHTMLPreview>();
    QQmlEngine::setContextForObject(preview.get(), engine.rootContext());
    preview->setWidth(600);
    auto release = holdRenderer();
    // The renderer is held, yet setting the body returns: it is laid out over there.
    preview->setHtml(repeated("<p>Line</p>", 300));
    EXPECT_TRUE(preview->busy());
    EXPECT_EQ(preview->implicitHeight(), EmailHTMLPreview::kMinimumHeight);
    release->set_value();
    ASSERT_TRUE(laidOut(*preview));
    EXPECT_GT(preview->implicitHeight(), EmailHTMLPreview::kMinimumHeight);
    EXPECT_EQ(renderer->layoutsMade(), 1);

    // Closed while its layout waits: the layout is skipped, and nothing stays behind.
    release = holdRenderer();
    preview->setHtml(nested("<table><tr><td>", "</td></tr></table>", 18));
    preview.reset();
    release->set_value();
    drain();
    drain();
    EXPECT_EQ(renderer->layoutsMade(), 1);
    EXPECT_EQ(renderer->layoutsKept(), 0);
}

QByteArray png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(EmailHTMLPreview, ALongBodyIsCutAndOnlyTheBandsNearTheViewAreDrawn) {
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nFlickable { width: 600; height: 500 }", QUrl());
    std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_NE(view, nullptr) << component.errorString().toStdString();
    auto* content = view->property("contentItem").value<QQuickItem*>();

    struct Case {
        const char* name;
        QString html;
    };
    const QByteArray tiny = png(8, 8);
    const Case cases[] = {
        {"250,000 line breaks", repeated("<br>", 250000)},
        {"images declared 33 million pixels tall",
         repeated("<p><img width=600 height=33554432 src=\"" + dataUrl(tiny) + "\"></p><p><img height=33554432 src=\"cid:x\"></p>", 40)},
    };
    for (const Case& c : cases) {
        auto* preview = new EmailHTMLPreview(content);
        preview->setWidth(600);
        preview->setHtml(c.html);
        ASSERT_TRUE(laidOut(*preview)) << c.name;
        preview->setHeight(preview->implicitHeight());
        view->setProperty("contentHeight", preview->height());
        EXPECT_TRUE(preview->cut()) << c.name;
        EXPECT_EQ(preview->implicitHeight(), EmailHTMLRenderer::kMaxHeight) << c.name;

        const auto bandsAround = [&](qreal contentY) {
            view->setProperty("contentY", contentY);
            std::set<int> bands;
            for (const auto& [index, tile] : preview->tiles()) bands.insert(index);
            return bands;
        };
        EXPECT_EQ(bandsAround(0), (std::set<int>{0, 1})) << c.name;
        EXPECT_EQ(bandsAround(5 * EmailHTMLPreview::kTileHeight + 100), (std::set<int>{4, 5, 6})) << c.name;
        EXPECT_EQ(bandsAround(preview->height() - 500), (std::set<int>{14, 15})) << c.name;
        // The bands come drawn, a band's height each.
        EmailHTMLTile* last = preview->tiles().at(15);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !last->image().isNull(); }, 30000)) << c.name;
        EXPECT_EQ(last->image().size(), QSize(600, 2048)) << c.name;
        delete preview;
    }
}

TEST(EmailHTMLPreview, InlineImagesAreDecodedWithinTheLimitsOfTheirRealSize) {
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
