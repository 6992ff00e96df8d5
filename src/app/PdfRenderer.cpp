/*
 * Reads PDF files and renders their pages to images on one thread of its own. The public calls
 * post tasks to a queue, and run() takes them in order, so a close() posted after a render()
 * cannot pull the document from under it. The mutex guards the queue and the stop flag; the open
 * documents need no lock because only tasks and the end of run() touch them. open() hands out a
 * token, by which render() and close() find the document later. The callbacks run on the
 * renderer's thread, not on the caller's.
 */
#include "app/PdfRenderer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <QUuid>
#include <poppler-qt6.h>

#include "core/UniqueFd.h"

namespace vantrel {

namespace {

// No rendered page grows past these, whatever shape the page has.
constexpr int kMaxPageImageSide = 16384;
// The side limit alone would still allow a square of 16384 by 16384, four times this many pixels.
constexpr qint64 kMaxPageImagePixels = 64LL * 1024 * 1024;

}  // namespace

// Returns the whole content of a regular file of at most `maxBytes`, or nothing on any failure. An
// empty file gives an empty array, not nullopt.
std::optional<QByteArray> readPreviewFile(const std::filesystem::path& path, std::int64_t maxBytes) {
    if (path.empty()) return std::nullopt;
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the check for a regular
    // file then turns it away.
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > maxBytes) return std::nullopt;

    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(status.st_size));
    char buffer[64 * 1024];
    while (true) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count == 0) break;
        if (count < 0) {
            // A signal interrupted the read before any data came, so it is simply tried again.
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        // The file may have grown since fstat.
        if (bytes.size() + count > maxBytes) return std::nullopt;
        bytes.append(buffer, count);
    }
    return bytes;
}

// The thread may enter run() at once, so the members it uses must be declared before `thread_`.
PdfRenderer::PdfRenderer() : thread_([this] { run(); }) {}

// Drops the waiting tasks, whose callbacks are then never called, but waits for the one that is
// running.
PdfRenderer::~PdfRenderer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        tasks_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

void PdfRenderer::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void PdfRenderer::run() {
    while (true) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (stopping_) break;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Runs without the lock, so post() does not wait for a slow page and a task may itself
        // post.
        task();
    }
    // The documents are released on the thread that used them.
    documents_.clear();
}

// Calls `done` in either case; for a file that is unreadable, locked or without pages, the opening
// lists no page sizes.
void PdfRenderer::open(std::filesystem::path path, std::function<void(PdfOpening)> done) {
    post([this, path = std::move(path), done = std::move(done)] {
        PdfOpening opening;
        if (auto bytes = readPreviewFile(path)) {
            std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(*bytes);
            if (document && !document->isLocked() && document->numPages() > 0) {
                for (int page = 0; page < document->numPages(); ++page) {
                    const std::unique_ptr<Poppler::Page> pageObject = document->page(page);
                    // A page that cannot be loaded still gets an entry, so that the index in the
                    // list stays the page number.
                    opening.pageSizes.push_back(pageObject ? pageObject->pageSizeF() : QSizeF());
                }
                document->setRenderHint(Poppler::Document::Antialiasing);
                document->setRenderHint(Poppler::Document::TextAntialiasing);
                opening.token = QUuid::createUuid().toString(QUuid::WithoutBraces);
                documents_.emplace(opening.token, std::move(document));
            }
        }
        done(std::move(opening));
    });
}

void PdfRenderer::close(const QString& token) {
    post([this, token] { documents_.erase(token); });
}

std::shared_ptr<PdfRenderer::Job> PdfRenderer::render(const QString& token, int page, int pixelWidth,
                                                      std::function<void(QImage)> done) {
    auto job = std::make_shared<Job>();
    post([this, job, token, page, pixelWidth, done = std::move(done)] {
        // Checked once, before the work starts: a job cancelled by then never calls `done`, and a
        // later cancel does not stop the rendering.
        if (job->cancelled.load()) return;
        done(renderPage(token, page, pixelWidth));
    });
    return job;
}

QImage PdfRenderer::renderPage(const QString& token, int page, int pixelWidth) {
    const auto found = documents_.find(token);
    if (found == documents_.end() || page < 0 || page >= found->second->numPages() || pixelWidth <= 0) return {};
    const std::unique_ptr<Poppler::Page> pageObject = found->second->page(page);
    if (!pageObject) return {};
    const QSizeF points = pageObject->pageSizeF();
    if (points.width() <= 0 || points.height() <= 0) return {};

    // Points are 1/72 inch: the resolution that makes the page `pixelWidth` wide, lowered for a
    // page so long that it would not fit the limits.
    double width = std::min(pixelWidth, kMaxPageImageSide);
    double height = width * points.height() / points.width();
    // The strictest limit wins. A page of 100 by 10000 points asked for at 1000 pixels would be
    // 100000 high; the side limit gives 0.16384 and the pixel limit about 0.82, so the width
    // becomes about 164.
    const double shrink = std::min({1.0, kMaxPageImageSide / height,
                                    std::sqrt(static_cast<double>(kMaxPageImagePixels) / (width * height))});
    width *= shrink;
    // A page 612 points wide drawn 1224 pixels wide needs 144 dpi.
    const double dpi = 72.0 * width / points.width();
    QImage image = pageObject->renderToImage(dpi, dpi);
    if (!image.isNull()) renderedPages_.fetch_add(1);
    return image;
}

}  // namespace vantrel
