#include "app/preview/PdfRenderer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <QUuid>
#include <poppler-qt6.h>

#include "core/base/UniqueFd.h"

namespace vantrel {

namespace {

// No rendered page grows past these, whatever shape the page has.
constexpr int kMaxPageImageSide = 16384;
constexpr qint64 kMaxPageImagePixels = 64LL * 1024 * 1024;

// When a page render stops: at the end of its budget, or once its request is cancelled.
struct RenderDeadline {
    std::chrono::steady_clock::time_point end;
    const std::atomic<bool>& cancelled;
    bool expired = false;

    // Poppler's abort query; the payload is the address of a RenderDeadline.
    static bool passed(const QVariant& payload) {
        auto* deadline = reinterpret_cast<RenderDeadline*>(payload.value<quintptr>());
        if (!deadline->expired && std::chrono::steady_clock::now() >= deadline->end) deadline->expired = true;
        return deadline->expired || deadline->cancelled.load();
    }
};

}  // namespace

std::optional<QByteArray> readPreviewFile(const std::filesystem::path& path, std::int64_t maxBytes) {
    if (path.empty()) return std::nullopt;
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
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        // The file may have grown since fstat.
        if (bytes.size() + count > maxBytes) return std::nullopt;
        bytes.append(buffer, count);
    }
    return bytes;
}

PdfRenderer::PdfRenderer(std::chrono::milliseconds pageRenderBudget) : pageRenderBudget_(pageRenderBudget) {}

// The documents are closed on the render thread, after the page under way.
PdfRenderer::~PdfRenderer() { queue_.stop([this] { documents_.clear(); }); }

void PdfRenderer::post(std::function<void()> task) { queue_.post(std::move(task)); }

void PdfRenderer::open(std::filesystem::path path, std::function<void(PdfOpening)> done) {
    post([this, path = std::move(path), done = std::move(done)] {
        PdfOpening opening;
        if (auto bytes = readPreviewFile(path)) {
            std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(*bytes);
            if (document && !document->isLocked() && document->numPages() > 0) {
                for (int page = 0; page < document->numPages(); ++page) {
                    const std::unique_ptr<Poppler::Page> pageObject = document->page(page);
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
    post([this, token] {
        documents_.erase(token);
        std::erase_if(outOfTime_, [&](const auto& page) { return page.first == token; });
    });
}

std::shared_ptr<PdfRenderer::Job> PdfRenderer::render(const QString& token, int page, int pixelWidth,
                                                      std::function<void(QImage)> done) {
    auto job = std::make_shared<Job>();
    queue_.post(job, [this, job, token, page, pixelWidth, done = std::move(done)] {
        QImage image = renderPage(token, page, pixelWidth, job->cancelled);
        if (!job->cancelled.load()) done(std::move(image));
    });
    return job;
}

QImage PdfRenderer::renderPage(const QString& token, int page, int pixelWidth, const std::atomic<bool>& cancelled) {
    const auto found = documents_.find(token);
    if (found == documents_.end() || page < 0 || page >= found->second->numPages() || pixelWidth <= 0) return {};
    if (outOfTime_.contains({token, page})) return {};
    const std::unique_ptr<Poppler::Page> pageObject = found->second->page(page);
    if (!pageObject) return {};
    const QSizeF points = pageObject->pageSizeF();
    if (points.width() <= 0 || points.height() <= 0) return {};

    // Points are 1/72 inch: the resolution that makes the page `pixelWidth` wide, lowered for a
    // page so long that it would not fit the limits.
    double width = std::min(pixelWidth, kMaxPageImageSide);
    double height = width * points.height() / points.width();
    const double shrink = std::min({1.0, kMaxPageImageSide / height,
                                    std::sqrt(static_cast<double>(kMaxPageImagePixels) / (width * height))});
    width *= shrink;
    const double dpi = 72.0 * width / points.width();
    // Poppler asks between drawing operations whether to stop; a page past its budget is given
    // up, so that a page of endless paths cannot hold back every page after it.
    RenderDeadline deadline{std::chrono::steady_clock::now() + pageRenderBudget_, cancelled};
    QImage image = pageObject->renderToImage(dpi, dpi, -1, -1, -1, -1, Poppler::Page::Rotate0, nullptr, nullptr,
                                             &RenderDeadline::passed, QVariant::fromValue(reinterpret_cast<quintptr>(&deadline)));
    if (deadline.expired) {
        outOfTime_.insert({token, page});
        return {};
    }
    if (cancelled.load()) return {};
    if (!image.isNull()) renderedPages_.fetch_add(1);
    return image;
}

}  // namespace vantrel
