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
#include <string>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

#include "app/pdfworker/PdfWorkerProtocol.h"
#include "app/preview/WorkerQueue.h"
#include "core/scripts/ChildProcess.h"

namespace vantrel {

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

// What each step of a preview may take. A step runs in a helper process of its own (see
// PdfWorkerProtocol.h) under `memoryLimitBytes` of address space, and is killed once its budget
// and the start-up allowance have passed, whatever single operation it is in.
struct PdfRendererSettings {
    // Drawing one page; a page past it is given up as not renderable.
    std::chrono::milliseconds pageRenderBudget{5000};
    // Opening a document: parsing it and reading every page's size.
    std::chrono::milliseconds openBudget{5000};
    // Starting the helper and handing it the document, on top of a step's budget.
    std::chrono::milliseconds startAllowance{1500};
    // Room for the largest page image twice over (Poppler's bitmap and its copy), and Poppler itself.
    std::uint64_t memoryLimitBytes = 1024ULL * 1024 * 1024;
    // The helper executable; empty for the one beside the running executable.
    std::filesystem::path helper;
};

// Opens preview files and renders their pages on one thread, one step at a time in the order
// asked; each step runs Poppler in a helper process and the thread only waits for it. Documents
// are named by random tokens, so an image id never carries a path. Callbacks run on the render
// thread.
class PdfRenderer {
public:
    // A render request; cancelling one that has not started yet skips it, and one under way
    // stops it.
    using Job = WorkerQueue::Ticket;

    // How long one page may take to render before it is given up as not renderable.
    static constexpr std::chrono::milliseconds kPageRenderBudget{5000};

    explicit PdfRenderer(std::chrono::milliseconds pageRenderBudget = kPageRenderBudget);
    explicit PdfRenderer(PdfRendererSettings settings);
    ~PdfRenderer();
    PdfRenderer(const PdfRenderer&) = delete;
    PdfRenderer& operator=(const PdfRenderer&) = delete;

    // Reads and opens the file; a refused, unreadable, broken or locked file, and one that cannot
    // be opened within its budget and memory cap, opens with no pages and no token.
    void open(std::filesystem::path path, std::function<void(PdfOpening)> done);
    // Forgets the document of `token`.
    void close(const QString& token);
    // Renders one page (from 0) `pixelWidth` pixels wide on white; a null image for an unknown
    // token or page, and for a page that ran out of its render budget or memory cap or brought
    // its helper down (then and on every later request). `done` is not called for a cancelled job.
    std::shared_ptr<Job> render(const QString& token, int page, int pixelWidth, std::function<void(QImage)> done);
    // Runs `task` on the render thread after everything queued before it.
    void post(std::function<void()> task);

    // Pages rendered so far (cancelled requests are not counted).
    int renderedPages() const { return renderedPages_.load(); }

    // The helper beside the running executable.
    static std::filesystem::path defaultHelper();

private:
    struct Document {
        QByteArray bytes;
        int pageCount = 0;
        // Pages that ran out of time or memory, or crashed the helper: never tried again.
        std::set<int> refused;
    };

    QImage renderPage(const QString& token, int page, int pixelWidth, const std::atomic<bool>& cancelled);
    // Runs one step of the helper over `pdf`; nothing when the helper could not be started.
    std::optional<ChildProcessResult> runHelper(std::vector<std::string> arguments, const QByteArray& pdf,
                                                std::chrono::milliseconds budget, std::size_t maxAnswer,
                                                const std::atomic<bool>* cancelled);

    const PdfRendererSettings settings_;
    const ChildEnvironment environment_;
    std::atomic<int> renderedPages_{0};
    // Set on destruction: the step under way is stopped rather than waited for.
    std::atomic<bool> closing_{false};
    // Only the render thread reads or writes these.
    std::map<QString, Document> documents_;
    // Last, so that its thread starts after the rest is made and ends before the rest goes.
    WorkerQueue queue_{QStringLiteral("PDF preview")};
};

}  // namespace vantrel
