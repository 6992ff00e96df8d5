#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <variant>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QSizeF>

#include "app/previewhelper/PreviewHelperProtocol.h"

namespace Poppler {
class Document;
}

namespace vantrel::previewhelper {

// The PDF documents the helper holds, by the numbers the application gave them: each is parsed
// once and draws any of its pages until it is closed. Drawing stops where HelperStep says so.
class PdfDocuments {
public:
    using Opened = std::variant<std::vector<QSizeF>, Refusal>;
    using Drawn = std::variant<QImage, Refusal>;

    PdfDocuments();
    ~PdfDocuments();
    PdfDocuments(const PdfDocuments&) = delete;
    PdfDocuments& operator=(const PdfDocuments&) = delete;

    // Opens `bytes` as document `id` and answers the size of every page in points; a document
    // that is too large, not a PDF, locked, without pages or with more than kMaxPageCount is
    // refused and not kept.
    Opened open(std::uint64_t id, const QByteArray& bytes);
    // Draws page `page` (from 0) of document `id` `pixelWidth` pixels wide on white, in 32 bits a
    // pixel.
    Drawn render(std::uint64_t id, int page, int pixelWidth);
    void close(std::uint64_t id);

    std::size_t count() const { return documents_.size(); }

private:
    std::map<std::uint64_t, std::unique_ptr<Poppler::Document>> documents_;
};

}  // namespace vantrel::previewhelper
