// vantrel-pdf-renderer: opens one PDF with Poppler and answers one step about it (see
// PdfWorkerProtocol.h). The application starts it with caps on its memory and processor time and
// kills it at the step's deadline, so a page whose single drawing operation runs for minutes or
// takes gigabytes costs this process and nothing of the application's.
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include <QByteArray>
#include <poppler-qt6.h>

#include "app/pdfworker/PdfWorkerProtocol.h"

using namespace vantrel;
using namespace vantrel::pdfworker;

namespace {

// The whole of stdin, or nothing past the preview's size limit or on a read error.
std::optional<QByteArray> readInput() {
    QByteArray bytes;
    char buffer[64 * 1024];
    while (true) {
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count == 0) return bytes;
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (bytes.size() + count > kMaxPreviewPdfBytes) return std::nullopt;
        bytes.append(buffer, count);
    }
}

bool writeAll(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::write(STDOUT_FILENO, data, size);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

std::optional<int> number(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::unique_ptr<Poppler::Document> openDocument() {
    const std::optional<QByteArray> bytes = readInput();
    if (!bytes) return nullptr;
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(*bytes);
    if (!document || document->isLocked() || document->numPages() <= 0) return nullptr;
    return document;
}

int answerPageSizes() {
    const std::unique_ptr<Poppler::Document> document = openDocument();
    if (!document || document->numPages() > kMaxPageCount) return NotADocument;
    std::vector<QSizeF> sizes;
    sizes.reserve(static_cast<std::size_t>(document->numPages()));
    for (int page = 0; page < document->numPages(); ++page) {
        const std::unique_ptr<Poppler::Page> pageObject = document->page(page);
        sizes.push_back(pageObject ? pageObject->pageSizeF() : QSizeF());
    }
    const std::string answer = encodePageSizes(sizes);
    return writeAll(answer.data(), answer.size()) ? Answered : NotRenderable;
}

// When drawing stops: Poppler asks between drawing operations. The application's deadline stops
// what one operation alone runs past.
struct RenderDeadline {
    std::chrono::steady_clock::time_point end;
    bool expired = false;

    static bool passed(const QVariant& payload) {
        auto* deadline = reinterpret_cast<RenderDeadline*>(payload.value<quintptr>());
        if (!deadline->expired && std::chrono::steady_clock::now() >= deadline->end) deadline->expired = true;
        return deadline->expired;
    }
};

int answerPageImage(int page, int pixelWidth, std::chrono::milliseconds budget) {
    const std::unique_ptr<Poppler::Document> document = openDocument();
    if (!document) return NotADocument;
    if (page < 0 || page >= document->numPages() || pixelWidth <= 0) return NotRenderable;
    const std::unique_ptr<Poppler::Page> pageObject = document->page(page);
    if (!pageObject) return NotRenderable;
    const QSizeF points = pageObject->pageSizeF();
    if (!(points.width() > 0) || !(points.height() > 0)) return NotRenderable;

    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    const double dpi = renderResolution(points, pixelWidth);
    RenderDeadline deadline{std::chrono::steady_clock::now() + budget};
    QImage image = pageObject->renderToImage(dpi, dpi, -1, -1, -1, -1, Poppler::Page::Rotate0, nullptr, nullptr,
                                             &RenderDeadline::passed,
                                             QVariant::fromValue(reinterpret_cast<quintptr>(&deadline)));
    if (deadline.expired) return OutOfTime;
    if (image.isNull()) return NotRenderable;
    // Poppler answers a bitmap it could not allocate with a tiny image rather than none.
    const QSizeF expected = points * dpi / 72.0;
    if (std::abs(image.width() - expected.width()) > 2 || std::abs(image.height() - expected.height()) > 2) return OutOfMemory;
    if (image.depth() != 32) image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return NotRenderable;

    const std::string header = encodePageImageHeader(image);
    if (!writeAll(header.data(), header.size())) return NotRenderable;
    const std::size_t rowBytes = static_cast<std::size_t>(image.width()) * 4;
    for (int row = 0; row < image.height(); ++row)
        if (!writeAll(reinterpret_cast<const char*>(image.constScanLine(row)), rowBytes)) return NotRenderable;
    return Answered;
}

}  // namespace

int main(int argc, char** argv) {
    // A document that brings the helper down (out of memory, say) leaves no core file behind.
    const rlimit noCoreFile{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCoreFile);
    const std::string_view step = argc > 1 ? argv[1] : "";
    if (step == "open" && argc == 2) return answerPageSizes();
    if (step == "render" && argc == 5) {
        const auto page = number(argv[2]);
        const auto width = number(argv[3]);
        const auto budget = number(argv[4]);
        if (page && width && budget && *budget >= 0) return answerPageImage(*page, *width, std::chrono::milliseconds(*budget));
    }
    static constexpr char usage[] = "usage: vantrel-pdf-renderer open | render <page> <pixel width> <budget ms> < document.pdf\n";
    [[maybe_unused]] const auto ignored = ::write(STDERR_FILENO, usage, sizeof usage - 1);
    return Misused;
}
