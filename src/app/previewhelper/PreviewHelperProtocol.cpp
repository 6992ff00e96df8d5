#include "app/previewhelper/PreviewHelperProtocol.h"

#include <algorithm>
#include <cmath>

namespace vantrel::previewhelper {

namespace {

struct PageSizesHeader {
    std::uint32_t count = 0;
    std::uint32_t reserved = 0;
};

bool isPixelFormat(int format) {
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

std::size_t largestImageAnswer() {
    return sizeof(ImageHeader) + static_cast<std::size_t>(kMaxPageImagePixels) * 4;
}

}  // namespace

QByteArray mailBodyBytes(QByteArray utf8) {
    if (utf8.size() > kMaxMailBytes) {
        qsizetype cut = kMaxMailBytes;
        // Back off continuation bytes, so no character is cut in two.
        while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
        utf8.truncate(cut);
    }
    return utf8;
}

std::size_t maxRequestSize() {
    return sizeof(StepHeader) + std::max(sizeof(OpenPdfRequest) + static_cast<std::size_t>(kMaxPreviewPdfBytes),
                                         sizeof(LayOutMailRequest) + static_cast<std::size_t>(kMaxMailBytes));
}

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

double renderResolution(QSizeF points, int pixelWidth) {
    double width = std::min(pixelWidth, kMaxPageImageSide);
    const double height = width * points.height() / points.width();
    const double shrink = std::min({1.0, kMaxPageImageSide / height,
                                    std::sqrt(static_cast<double>(kMaxPageImagePixels) / (width * height))});
    width *= shrink;
    return 72.0 * width / points.width();
}

std::string message(Message kind, std::initializer_list<std::string_view> parts) {
    FrameHeader header;
    header.kind = kind;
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
        out.append(bytesOf(size.width()));
        out.append(bytesOf(size.height()));
    }
    return out;
}

std::optional<std::vector<QSizeF>> decodePageSizes(std::string_view answer) {
    const auto header = partAt<PageSizesHeader>(answer);
    if (!header || header->count > kMaxPageCount ||
        answer.size() != sizeof(PageSizesHeader) + std::size_t{header->count} * 2 * sizeof(double))
        return std::nullopt;
    std::vector<QSizeF> sizes;
    sizes.reserve(header->count);
    for (std::size_t page = 0; page < header->count; ++page) {
        const std::size_t offset = sizeof(PageSizesHeader) + page * 2 * sizeof(double);
        const double width = *partAt<double>(answer, offset);
        const double height = *partAt<double>(answer, offset + sizeof(double));
        const bool usable = std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0;
        sizes.push_back(usable ? QSizeF(width, height) : QSizeF());
    }
    return sizes;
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
    const auto header = partAt<ImageHeader>(std::string_view(answer.constData(), static_cast<std::size_t>(answer.size())));
    if (!header || !isPixelFormat(header->format) || header->width <= 0 || header->height <= 0 ||
        header->width > kMaxPageImageSide || header->height > kMaxPageImageSide ||
        std::int64_t{header->width} * header->height > kMaxPageImagePixels ||
        !std::isfinite(header->devicePixelRatio) || header->devicePixelRatio <= 0 || header->devicePixelRatio > 16)
        return std::nullopt;
    const std::size_t rowBytes = static_cast<std::size_t>(header->width) * 4;
    if (static_cast<std::size_t>(answer.size()) != sizeof(ImageHeader) + rowBytes * static_cast<std::size_t>(header->height))
        return std::nullopt;
    // A page image is megabytes: the image reads its rows from the answer rather than a copy.
    auto* rows = new QByteArray(std::move(answer));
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
