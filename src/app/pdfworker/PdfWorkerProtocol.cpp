/*
 * Turns page sizes and page images into flat byte strings and back, and picks the resolution that
 * keeps an image within the limits. Each answer starts with a header holding a magic number and
 * the counts or dimensions, from which the decoder works out the one length it accepts. The
 * decoders check that header before they allocate or copy, so a short, overlong or mismatched
 * answer yields nothing.
 */
#include "app/pdfworker/PdfWorkerProtocol.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantrel::pdfworker {

namespace {

constexpr std::uint32_t kPageSizesMagic = 0x56504f31;  // "VPO1"
constexpr std::uint32_t kPageImageMagic = 0x56505231;  // "VPR1"

struct PageSizesHeader {
    std::uint32_t magic;
    std::uint32_t count;
};

struct PageImageHeader {
    std::uint32_t magic;
    std::int32_t width;
    std::int32_t height;
    std::int32_t format;
};

// Copies the value's raw bytes, so it suits only plain types; the headers hold nothing but 4-byte
// fields and so have no padding.
template <typename Value>
void append(std::string& out, const Value& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Copied with memcpy because `offset` need not be aligned for Value. The caller must have checked
// that the bytes are there.
template <typename Value>
Value read(std::string_view bytes, std::size_t offset) {
    Value value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Takes an int since a received format is unchecked until here. All three formats use 4 bytes a
// pixel, which the row arithmetic relies on.
bool isPixelFormat(int format) {
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

}  // namespace

std::size_t maxPageSizesAnswer() {
    return sizeof(PageSizesHeader) + static_cast<std::size_t>(kMaxPageCount) * 2 * sizeof(double);
}

std::size_t maxPageImageAnswer() {
    return sizeof(PageImageHeader) + static_cast<std::size_t>(kMaxPageImagePixels) * 4;
}

double renderResolution(QSizeF points, int pixelWidth) {
    // Expects a page with positive sides. A page of 100 x 1000 points at 2000 pixels would be
    // 20000 high, so shrink is 16384 / 20000 = 0.8192, the width becomes 1638.4 and the result is
    // about 1179.6 dpi.
    double width = std::min(pixelWidth, kMaxPageImageSide);
    const double height = width * points.height() / points.width();
    const double shrink = std::min({1.0, kMaxPageImageSide / height,
                                    std::sqrt(static_cast<double>(kMaxPageImagePixels) / (width * height))});
    width *= shrink;
    return 72.0 * width / points.width();
}

std::string encodePageSizes(const std::vector<QSizeF>& sizes) {
    std::string out;
    out.reserve(sizeof(PageSizesHeader) + sizes.size() * 2 * sizeof(double));
    append(out, PageSizesHeader{kPageSizesMagic, static_cast<std::uint32_t>(sizes.size())});
    for (const QSizeF& size : sizes) {
        append(out, size.width());
        append(out, size.height());
    }
    return out;
}

std::optional<std::vector<QSizeF>> decodePageSizes(std::string_view answer) {
    if (answer.size() < sizeof(PageSizesHeader)) return std::nullopt;
    const auto header = read<PageSizesHeader>(answer, 0);
    // The count is bounded before the length is compared: three pages must make exactly 8 + 3 * 16
    // = 56 bytes.
    if (header.magic != kPageSizesMagic || header.count > kMaxPageCount ||
        answer.size() != sizeof header + std::size_t{header.count} * 2 * sizeof(double))
        return std::nullopt;
    std::vector<QSizeF> sizes;
    sizes.reserve(header.count);
    for (std::size_t page = 0; page < header.count; ++page) {
        const auto width = read<double>(answer, sizeof header + page * 2 * sizeof(double));
        const auto height = read<double>(answer, sizeof header + (page * 2 + 1) * sizeof(double));
        const bool usable = std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0;
        sizes.push_back(usable ? QSizeF(width, height) : QSizeF());
    }
    return sizes;
}

std::string encodePageImageHeader(const QImage& image) {
    std::string out;
    append(out, PageImageHeader{kPageImageMagic, image.width(), image.height(), static_cast<std::int32_t>(image.format())});
    return out;
}

std::optional<QImage> decodePageImage(std::string_view answer) {
    if (answer.size() < sizeof(PageImageHeader)) return std::nullopt;
    const auto header = read<PageImageHeader>(answer, 0);
    // The sides and the area are separate limits: 16384 x 16384 passes the first but has four
    // times the pixels allowed.
    if (header.magic != kPageImageMagic || !isPixelFormat(header.format) || header.width <= 0 ||
        header.height <= 0 || header.width > kMaxPageImageSide || header.height > kMaxPageImageSide ||
        std::int64_t{header.width} * header.height > kMaxPageImagePixels)
        return std::nullopt;
    const std::size_t rowBytes = static_cast<std::size_t>(header.width) * 4;
    if (answer.size() != sizeof header + rowBytes * static_cast<std::size_t>(header.height)) return std::nullopt;
    QImage image(header.width, header.height, static_cast<QImage::Format>(header.format));
    if (image.isNull()) return std::nullopt;
    // Row by row, so that the copy does not depend on how QImage spaces its lines.
    for (int row = 0; row < header.height; ++row)
        std::memcpy(image.scanLine(row), answer.data() + sizeof header + rowBytes * static_cast<std::size_t>(row), rowBytes);
    return image;
}

}  // namespace vantrel::pdfworker
