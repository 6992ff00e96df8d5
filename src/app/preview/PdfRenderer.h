#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

#include "app/preview/WorkerQueue.h"

namespace Poppler {
class Document;
}

namespace vantrel {

// The largest attachment the preview reads.
inline constexpr std::int64_t kMaxPreviewPdfBytes = 100LL * 1024 * 1024;

// The bytes of a preview file, read once: opened without blocking (a FIFO or a device must not
// hang the reader), and only a regular file of at most `maxBytes` is read. Nothing for anything
// else, or when it cannot be opened or read.
std::optional<QByteArray> readPreviewFile(const std::filesystem::path& path,
                                          std::int64_t maxBytes = kMaxPreviewPdfBytes);

// An opened preview: the token that names it in image requests ("" when nothing could be shown)
// and the size of every page in points.
struct PdfOpening {
    QString token;
    std::vector<QSizeF> pageSizes;
};

// The one thread that touches Poppler documents (they are not thread-safe): it reads and opens
// preview files and renders their pages, one task at a time in the order asked. Documents are
// named by random tokens, so an image id never carries a path. Callbacks run on the render thread.
class PdfRenderer {
public:
    // A render request; cancelling one that has not started yet skips it, and one under way
    // stops it.
    using Job = WorkerQueue::Ticket;

    // How long one page may take to render before it is given up as not renderable.
    static constexpr std::chrono::milliseconds kPageRenderBudget{5000};

    explicit PdfRenderer(std::chrono::milliseconds pageRenderBudget = kPageRenderBudget);
    ~PdfRenderer();
    PdfRenderer(const PdfRenderer&) = delete;
    PdfRenderer& operator=(const PdfRenderer&) = delete;

    // Reads and opens the file; a refused, unreadable, broken or locked file opens with no pages
    // and no token.
    void open(std::filesystem::path path, std::function<void(PdfOpening)> done);
    // Forgets the document of `token`.
    void close(const QString& token);
    // Renders one page (from 0) `pixelWidth` pixels wide on white; a null image for an unknown
    // token or page, and for a page that ran out of its render budget (then and on every later
    // request). `done` is not called for a cancelled job.
    std::shared_ptr<Job> render(const QString& token, int page, int pixelWidth, std::function<void(QImage)> done);
    // Runs `task` on the render thread after everything queued before it.
    void post(std::function<void()> task);

    // Pages rendered so far (cancelled requests are not counted).
    int renderedPages() const { return renderedPages_.load(); }

private:
    QImage renderPage(const QString& token, int page, int pixelWidth, const std::atomic<bool>& cancelled);

    std::atomic<int> renderedPages_{0};
    const std::chrono::milliseconds pageRenderBudget_;
    // Only the render thread reads or writes these.
    std::map<QString, std::unique_ptr<Poppler::Document>> documents_;
    std::set<std::pair<QString, int>> outOfTime_;
    // Last, so that its thread starts after the rest is made and ends before the rest goes.
    WorkerQueue queue_{QStringLiteral("PDF preview")};
};

}  // namespace vantrel
