/*
 * Lays out and paints HTML mails off screen and judges the result by pixels, plain text and
 * request counts. Pictures that could be loaded are solid red and the page is white, so a red
 * pixel means an image got through and a dark one means text was drawn. Markup goes through
 * layOut(), which prepares it for the document, and then through paint(), whose image
 * pixelsWhere() counts. A watchdog thread guards the one layout that could block on a FIFO. The
 * last test drives the preview item itself and checks its height and the tiles that cover it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>

#include "app/EmailHTMLDocument.h"
#include "app/EmailHTMLPreview.h"
#include "app/EmailPreviewPage.h"
#include "support/FakePeer.h"
#include "support/TempDir.h"

namespace vantrel {
namespace {

using testing::FakePeer;
using testing::ScriptedResponse;
using testing::TempDir;

// Encodes through a QBuffer that writes into `bytes`, so no file is involved. At the default side
// a drawn picture covers 40 × 40 = 1600 pixels.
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
    // The cast drops the fraction and the added 1 makes up for it: a height of 120.4 gives 121
    // rows. The floor of 50 keeps an empty document from producing an empty image.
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

// White also has a red part of 255, so the limits on green and blue are what keep the background
// out.
bool isRed(QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }
// Pure red has a lightness near 127 and counts as ink too, so an ink count speaks for text only
// once red has been ruled out.
bool isInk(QColor c) { return c.lightness() < 200; }

// QTextDocument lays out on demand; asking for the size forces it here, and with it the requests
// for resources.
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
            // Set under the mutex, so the change cannot fall between the watcher's check of
            // `done_` and its going to sleep, where the wake-up would be lost.
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    // Read by the test while the watcher may still be running, hence the atomic and no lock.
    bool fired() const { return fired_.load(); }

private:
    void watch() {
        std::unique_lock lock(mutex_);
        // Returns true as soon as `done_` is set, so a layout that ends within five seconds leaves
        // `fired_` false. The lock is released during the wait, which lets the destructor take it.
        if (wake_.wait_for(lock, std::chrono::seconds(5), [this] { return done_; })) return;
        fired_ = true;
        // A reader may come back to it: keep freeing it until the layout is over.
        do {
            // Without a reader a non-blocking open for writing fails at once, so the watcher
            // cannot get stuck itself. With one, the open releases it and the close gives it end
            // of file.
            const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        } while (!wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return done_; }));
    }

    std::filesystem::path fifo_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::atomic<bool> fired_{false};
    // Declared last because members are built in this order: the thread uses the others as soon as
    // it starts.
    std::thread thread_;
};

TEST(EmailHTMLPreview, NothingOfTheMailIsFetchedLoadedOrRun) {
    FakePeer peer;
    // The peer would answer with a real picture, so missing red cannot be put down to a failed
    // download.
    peer.on("GET", "/pixel.png", ScriptedResponse::bytes(200, redPng().toStdString(), "image/png"));
    peer.on("GET", "/style.css", ScriptedResponse::text(200, "body { color: red }"));
    TempDir folder;
    const QString localPng = QString::fromStdString((folder / "pixel.png").string());
    {
        // The inner scope closes the file, so the whole PNG is on disk before the layout could
        // look for it.
        QFile file(localPng);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(redPng());
    }
    const auto fifo = folder / "pipe";
    // Opening a FIFO for reading blocks until a writer comes, so a mere attempt to open this path
    // shows up as a hang.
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
    // The folder holds a real pixel.png, so the relative source would be found if it were resolved
    // here. The current folder belongs to the whole process and is put back below, with no ASSERT
    // between that could skip it.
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
    // This looks for the script's output, the next check for its source shown as text.
    EXPECT_FALSE(document.toPlainText().contains("SCRIPT-RAN"));
    EXPECT_FALSE(document.toPlainText().contains("document.write"));
}

TEST(EmailHTMLPreview, InlineImagesUpToTheLimitAreDrawn) {
    EmailHTMLDocument document;
    layOut(document, "<p>logo</p><img src=\"" + dataUrl(redPng()) + "\">");
    // 1600 red pixels are expected if the picture is drawn at its own size; the lower bound leaves
    // some room.
    EXPECT_GT(pixelsWhere(paint(document), isRed), 1000);

    // Over a megabyte: not decoded. Noise does not compress, so the PNG stays that large.
    QImage noise(800, 800, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, static_cast<QRgb>((x * 2654435761u) ^ (y * 40503u)));
    QByteArray big;
    QBuffer buffer(&big);
    buffer.open(QIODevice::WriteOnly);
    noise.save(&buffer, "PNG");
    // The null result below says something about the limit only if the PNG really exceeds it. The
    // raw pixels come to 800 × 800 × 3 = 1,920,000 bytes.
    ASSERT_GT(big.size(), EmailHTMLDocument::kMaxInlineImageBytes);
    EXPECT_TRUE(decodeInlineImage(QUrl(dataUrl(big))).isNull());
    // The same kind of URL with a small picture decodes, so the refusal above is due to size and
    // not to form.
    EXPECT_FALSE(decodeInlineImage(QUrl(dataUrl(redPng()))).isNull());
    EXPECT_TRUE(decodeInlineImage(QUrl("data:text/plain,hello")).isNull());
    EXPECT_TRUE(decodeInlineImage(QUrl("data:image/png;base64,!!!")).isNull());
}

TEST(EmailHTMLPreview, TheHeightFollowsTheLayoutButNeverGoesBelowTheMinimum) {
    EmailHTMLPreview preview;
    preview.setWidth(600);
    preview.setHtml("<p>Short</p>");
    // Read straight after setHtml() with no event loop in between, so the height has to be up to
    // date by the time the call returns.
    EXPECT_EQ(preview.implicitHeight(), 280);

    QString longBody;
    for (int i = 0; i < 400; ++i) longBody += "<p>Line " + QString::number(i) + "</p>";
    preview.setHtml(longBody);
    const qreal height = preview.implicitHeight();
    // More than one tile high, so the checks below deal with at least two tiles.
    EXPECT_GT(height, EmailHTMLPreview::kTileHeight);
    // Narrower, the same text wraps no less.
    preview.setWidth(300);
    EXPECT_GE(preview.implicitHeight(), height);

    // Painted in bands that together cover the page.
    preview.setHeight(preview.implicitHeight());
    const auto& tiles = preview.tiles();
    // A page 2.5 tiles high needs 3. The ASSERT also keeps front() and back() from being called on
    // an empty list.
    ASSERT_EQ(tiles.size(), static_cast<std::size_t>(std::ceil(preview.height() / EmailHTMLPreview::kTileHeight)));
    EXPECT_EQ(tiles.front()->y(), 0);
    // The last tile ends exactly where the page does, without running past it.
    EXPECT_DOUBLE_EQ(tiles.back()->y() + tiles.back()->height(), preview.height());
}

}  // namespace
}  // namespace vantrel
