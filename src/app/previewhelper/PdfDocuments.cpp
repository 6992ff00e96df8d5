/*
 * Parses PDF bytes with Poppler and keeps each accepted document under its number, so that later
 * draws need no second parse. A number can be drawn from once open has accepted it, and until
 * close drops it. Opening and drawing both ask HelperStep whether to go on, so the caller begins a
 * step first, and a stop comes back as a Refusal.
 */
#include "app/previewhelper/PdfDocuments.h"

#include <QVariant>
#include <poppler-qt6.h>

#include "app/previewhelper/HelperStep.h"

namespace vantrel::previewhelper {

namespace {

// Poppler calls this while it draws. The payload goes unread, since the current step is reached
// through HelperStep's static functions.
bool stopDrawing(const QVariant&) { return HelperStep::shouldStop(); }

// Meant to be asked only after a stop: whatever is not a cancellation is then reported as a spent
// budget.
Refusal stoppedFor() { return HelperStep::cancelled() ? Refusal::Cancelled : Refusal::OutOfTime; }

}  // namespace

PdfDocuments::PdfDocuments() = default;
PdfDocuments::~PdfDocuments() = default;

// The document enters the map only after the last check, so a refusal frees it and leaves whatever
// `id` held before in place.
PdfDocuments::Opened PdfDocuments::open(std::uint64_t id, const QByteArray& bytes) {
    if (bytes.size() > kMaxPreviewPdfBytes) return Refusal::NotADocument;
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(bytes);
    if (!document || document->isLocked()) return Refusal::NotADocument;
    const int pages = document->numPages();
    if (pages <= 0 || pages > kMaxPageCount) return Refusal::NotADocument;
    std::vector<QSizeF> sizes;
    sizes.reserve(static_cast<std::size_t>(pages));
    for (int page = 0; page < pages; ++page) {
        // Reading the sizes of up to kMaxPageCount pages can outlast the budget by itself.
        if (HelperStep::shouldStop()) return stoppedFor();
        const std::unique_ptr<Poppler::Page> pageObject = document->page(page);
        // A page that cannot be loaded keeps its place with an invalid size, so that an index into
        // `sizes` remains a page number.
        sizes.push_back(pageObject ? pageObject->pageSizeF() : QSizeF());
    }
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    documents_[id] = std::move(document);
    return sizes;
}

PdfDocuments::Drawn PdfDocuments::render(std::uint64_t id, int page, int pixelWidth) {
    const auto found = documents_.find(id);
    if (found == documents_.end()) return Refusal::NotRenderable;
    Poppler::Document& document = *found->second;
    if (page < 0 || page >= document.numPages() || pixelWidth <= 0) return Refusal::NotRenderable;
    const std::unique_ptr<Poppler::Page> pageObject = document.page(page);
    if (!pageObject) return Refusal::NotRenderable;
    const QSizeF points = pageObject->pageSizeF();
    // Answered as a page without a usable size when the document was opened.
    if (!isPageSize(points)) return Refusal::NotRenderable;

    const double dpi = renderResolution(points, pixelWidth);
    // The four -1 ask for the whole page.
    QImage image = pageObject->renderToImage(dpi, dpi, -1, -1, -1, -1, Poppler::Page::Rotate0, nullptr, nullptr,
                                             &stopDrawing, QVariant());
    // Poppler does not say whether it stopped early: the image of a page it was told to stop is
    // never handed on.
    if (HelperStep::toldToStop()) return stoppedFor();
    if (image.isNull()) return Refusal::NotRenderable;
    // Poppler answers a bitmap it could not allocate with a tiny image rather than none.
    if (!isPageImageSize(image.size(), points, pixelWidth) || !isWithinImageLimits(image.size()))
        return Refusal::OutOfMemory;
    // The sender writes 4 bytes for each pixel. The conversion allocates a new bitmap and can
    // fail, hence the second null check.
    if (image.depth() != 32) image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return Refusal::OutOfMemory;
    return image;
}

void PdfDocuments::close(std::uint64_t id) { documents_.erase(id); }

}  // namespace vantrel::previewhelper
