#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

#include "app/preview/PreviewHelperProcess.h"
#include "app/preview/WorkerQueue.h"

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

// What each step of a preview may spend of the helper's processor time.
struct PdfRendererSettings {
    // Drawing one page; a page past it is given up as not renderable.
    std::chrono::milliseconds pageRenderBudget{5000};
    // Opening a document: parsing it and reading every page's size.
    std::chrono::milliseconds openBudget{5000};
    // The helper process, for a renderer that starts its own.
    PreviewHelperSettings helper;
};

// Opens preview files and renders their pages in the preview helper (see PreviewHelperProcess),
// one step at a time in the order asked: each document is read and opened once and answers every
// page, and is opened again when the helper that held it was killed. Documents are named by
// random tokens, so an image id never carries a path. Callbacks run on the helper's thread.
class PdfRenderer {
public:
    // A render request; cancelling one that has not started yet skips it, and one under way
    // stops it.
    using Job = WorkerQueue::Ticket;

    // How much processor time one page may take to render before it is given up as not renderable.
    static constexpr std::chrono::milliseconds kPageRenderBudget{5000};

    explicit PdfRenderer(std::chrono::milliseconds pageRenderBudget = kPageRenderBudget);
    // With a helper of its own unless given one to share.
    explicit PdfRenderer(PdfRendererSettings settings, std::shared_ptr<PreviewHelperProcess> helper = nullptr);
    // Steps still queued are skipped, a step under way is given up, and the documents are let go.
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
    // Runs `task` on the helper's thread after everything queued before it.
    void post(std::function<void()> task);

    // Pages rendered so far (cancelled requests are not counted).
    int renderedPages() const;
    PreviewHelperProcess& helper() { return *helper_; }

    // The helper beside the running executable.
    static std::filesystem::path defaultHelper() { return PreviewHelperProcess::defaultExecutable(); }

private:
    struct State;

    std::shared_ptr<PreviewHelperProcess> helper_;
    // Shared with the steps queued on the helper's thread, which may outlive this renderer.
    std::shared_ptr<State> state_;
};

}  // namespace vantrel
