/*
 * Turns the messages into raw bytes and back, and does the size arithmetic behind them. The
 * decoders accept an answer only when its length matches exactly and its values are in range, so
 * the reader never acts on a half-valid one. renderResolution sets the scale a page is drawn at,
 * and isPageImageSize runs it again to judge the image that came out, so a change to the first
 * shifts what the second accepts.
 */
#include "app/previewhelper/PreviewHelperProtocol.h"

#include <algorithm>
#include <cmath>

namespace vantrel::previewhelper {

namespace {

// `reserved` fills the header up to 8 bytes, so the doubles behind it start at a multiple of 8
// within the payload.
struct PageSizesHeader {
    std::uint32_t count = 0;
    std::uint32_t reserved = 0;
};

// These formats all take 4 bytes a pixel, which decodeImage counts on for its row length. It also
// keeps an arbitrary number from being cast to QImage::Format.
bool isPixelFormat(int format) {
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

// 64 Mi pixels at 4 bytes come to 256 MiB, plus the header.
std::size_t largestImageAnswer() {
    return sizeof(ImageHeader) + static_cast<std::size_t>(kMaxPageImagePixels) * 4;
}

}  // namespace

QByteArray mailBodyBytes(QByteArray utf8, bool* cut) {
    if (cut) *cut = utf8.size() > kMaxMailBytes;
    if (utf8.size() > kMaxMailBytes) {
        // This local hides the parameter, which has its answer already. `utf8[cut]` is the first
        // byte dropped, so the loop stops on a lead byte and drops that character whole: one of
        // three bytes that starts at kMaxMailBytes - 1 moves the cut back by one.
        qsizetype cut = kMaxMailBytes;
        // Back off continuation bytes, so no character is cut in two.
        while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
        utf8.truncate(cut);
    }
    return utf8;
}

// Only the two requests that carry a body can be long. The helper holds a frame's size against
// this before it allocates the payload.
std::size_t maxRequestSize() {
    return sizeof(StepHeader) + std::max(sizeof(OpenPdfRequest) + static_cast<std::size_t>(kMaxPreviewPdfBytes),
                                         sizeof(LayOutMailRequest) + static_cast<std::size_t>(kMaxMailBytes));
}

// A refusal may answer any step, but it is smaller than the page sizes and image bounds, so only
// the mail case has to compare the two.
std::size_t maxAnswerSize(Message request) {
    switch (request) {
    case Message::OpenPdf:
        return sizeof(PageSizesHeader) + static_cast<std::size_t>(kMaxPageCount) * 2 * sizeof(double);
    case Message::RenderPage:
    case Message::DrawBand: return largestImageAnswer();
    case Message::LayOutMail: return std::max(sizeof(MailLayoutAnswer), sizeof(RefusedAnswer));
    default: return sizeof(RefusedAnswer);
    }
}

// `points` must have passed isPageSize and `pixelWidth` must be positive, since both sides end up
// as divisors. A page of 100 × 2000 points asked for 1000 pixels wide would be 20,000 high; the
// side limit gives a shrink of 16384 / 20000 = 0.8192, so the width becomes 819.2 and the answer
// 589.824 dpi.
double renderResolution(QSizeF points, int pixelWidth) {
    double width = std::min(pixelWidth, kMaxPageImageSide);
    const double height = width * points.height() / points.width();
    // Shrinking scales both sides, so the pixel count falls with its square: hence the root.
    const double shrink = std::min({1.0, kMaxPageImageSide / height,
                                    std::sqrt(static_cast<double>(kMaxPageImagePixels) / (width * height))});
    width *= shrink;
    return 72.0 * width / points.width();
}

// NaN fails both comparisons and the -1 × -1 of a default QSizeF fails the lower one, so neither
// counts as a size.
bool isPageSize(QSizeF points) {
    const auto isSide = [](double side) { return side >= kMinPageSide && side <= kMaxPageSide; };
    return isSide(points.width()) && isSide(points.height());
}

// The side limit alone is not enough: 16384 × 16384 meets it but holds four times
// kMaxPageImagePixels.
bool isWithinImageLimits(QSize pixels) {
    return pixels.width() > 0 && pixels.height() > 0 && pixels.width() <= kMaxPageImageSide &&
           pixels.height() <= kMaxPageImageSide && std::int64_t{pixels.width()} * pixels.height() <= kMaxPageImagePixels;
}

// A page of 612 × 792 points asked for 800 pixels wide is expected at 800 × 1035.29, so heights
// from 1034 to 1037 pass.
bool isPageImageSize(QSize pixels, QSizeF points, int pixelWidth) {
    if (!isPageSize(points) || pixelWidth <= 0) return false;
    const QSizeF expected = points * renderResolution(points, pixelWidth) / 72.0;
    return std::abs(pixels.width() - expected.width()) <= kPageImageSlack &&
           std::abs(pixels.height() - expected.height()) <= kPageImageSlack;
}

// Sides round up, so a fraction of a pixel at the edge still gets one: 600.5 at a ratio of 1.5 is
// 900.75 and becomes 901. A negative or NaN side comes out as kMaxPageImageSide + 1, which
// isWithinImageLimits turns down.
QSize bandImageSize(double width, double height, double pixelRatio) {
    const auto side = [](double logical) {
        const double pixels = std::ceil(logical);
        // Past an image's side it is refused anyway; the cast must not overflow on the way.
        return pixels >= 0 && pixels <= kMaxPageImageSide + 1.0 ? static_cast<int>(pixels) : kMaxPageImageSide + 1;
    };
    return QSize(side(width * pixelRatio), side(height * pixelRatio));
}

std::string message(Message kind, std::uint64_t step, std::initializer_list<std::string_view> parts) {
    FrameHeader header;
    header.kind = kind;
    header.step = step;
    // The size counts the parts without the frame header, so a message with no parts carries 0.
    for (const std::string_view part : parts) header.size += part.size();
    std::string out;
    out.reserve(sizeof header + header.size);
    out.append(bytesOf(header));
    for (const std::string_view part : parts) out.append(part);
    return out;
}

std::string encodePageSizes(const std::vector<QSizeF>& sizes) {
    std::string out;
    out.reserve(sizeof(PageSizesHeader) + sizes.size() * 2 * sizeof(double));
    out.append(bytesOf(PageSizesHeader{static_cast<std::uint32_t>(sizes.size()), 0}));
    for (const QSizeF& size : sizes) {
        const QSizeF sent = isPageSize(size) ? size : QSizeF(0, 0);
        out.append(bytesOf(sent.width()));
        out.append(bytesOf(sent.height()));
    }
    return out;
}

std::optional<std::vector<QSizeF>> decodePageSizes(std::string_view answer) {
    const auto header = partAt<PageSizesHeader>(answer);
    // The count is bounded before it is multiplied, and the exact length is what lets the loop
    // dereference partAt untested: one page makes 8 + 16 = 24 bytes.
    if (!header || header->count == 0 || header->count > kMaxPageCount ||
        answer.size() != sizeof(PageSizesHeader) + std::size_t{header->count} * 2 * sizeof(double))
        return std::nullopt;
    std::vector<QSizeF> sizes;
    sizes.reserve(header->count);
    for (std::size_t page = 0; page < header->count; ++page) {
        const std::size_t offset = sizeof(PageSizesHeader) + page * 2 * sizeof(double);
        const QSizeF size(*partAt<double>(answer, offset), *partAt<double>(answer, offset + sizeof(double)));
        // Only 0 × 0 marks an unusable page; a size such as 0 × 500 refuses the whole answer.
        const bool unusable = size.width() == 0 && size.height() == 0;
        if (!unusable && !isPageSize(size)) return std::nullopt;
        sizes.push_back(unusable ? QSizeF() : size);
    }
    return sizes;
}

std::optional<MailLayoutAnswer> decodeMailLayout(std::string_view answer) {
    const auto layout = partAt<MailLayoutAnswer>(answer);
    // The negated comparisons also refuse a NaN height, which `<` and `>` would let through.
    if (!layout || answer.size() != sizeof(MailLayoutAnswer) || !(layout->height >= kMinMailHeight) ||
        !(layout->height <= kMaxMailHeight) || layout->cut > 1)
        return std::nullopt;
    return layout;
}

// The range test relies on Refusal's values running without gaps from NotADocument to TooTall; a
// reason added after TooTall has to move the upper bound.
std::optional<Refusal> decodeRefusal(std::string_view answer) {
    const auto refused = partAt<RefusedAnswer>(answer);
    if (!refused || answer.size() != sizeof(RefusedAnswer) || refused->reason < Refusal::NotADocument ||
        refused->reason > Refusal::TooTall)
        return std::nullopt;
    return refused->reason;
}

std::string encodeImageHeader(const QImage& image) {
    ImageHeader header;
    header.width = image.width();
    header.height = image.height();
    header.format = static_cast<std::int32_t>(image.format());
    header.devicePixelRatio = image.devicePixelRatio();
    return std::string(bytesOf(header));
}

std::optional<QImage> decodeImage(QByteArray answer) {
    // partAt copies the header out, so it stays valid after `answer` is moved from below.
    const auto header = partAt<ImageHeader>(std::string_view(answer.constData(), static_cast<std::size_t>(answer.size())));
    if (!header || !isPixelFormat(header->format) || !isWithinImageLimits(QSize(header->width, header->height)) ||
        !(header->devicePixelRatio > 0) || !(header->devicePixelRatio <= kMaxPixelRatio))
        return std::nullopt;
    // The sides are known to be positive and within the limits here, so a row is at most 65,536
    // bytes and the products cannot overflow.
    const std::size_t rowBytes = static_cast<std::size_t>(header->width) * 4;
    if (static_cast<std::size_t>(answer.size()) != sizeof(ImageHeader) + rowBytes * static_cast<std::size_t>(header->height))
        return std::nullopt;
    // A page image is megabytes: the image reads its rows from the answer rather than a copy.
    auto* rows = new QByteArray(std::move(answer));
    // The cleanup function gets `rows` once the last image sharing these pixels is gone, so the
    // bytes outlive this function.
    QImage image(reinterpret_cast<const uchar*>(rows->constData() + sizeof(ImageHeader)), header->width, header->height,
                 static_cast<qsizetype>(rowBytes), static_cast<QImage::Format>(header->format),
                 [](void* owner) { delete static_cast<QByteArray*>(owner); }, rows);
    if (image.isNull()) {
        delete rows;
        return std::nullopt;
    }
    image.setDevicePixelRatio(header->devicePixelRatio);
    return image;
}

}  // namespace vantrel::previewhelper
