#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QImage>
#include <QSizeF>

// What the application and its PDF helper process (vantrel-pdf-renderer) say to each other. The
// helper is started once per step with the step in its arguments and the document's bytes on its
// stdin; it answers on its stdout and ends:
//
//   vantrel-pdf-renderer open                                     -> the size of every page
//   vantrel-pdf-renderer render <page> <pixel width> <budget ms>  -> the page's image
//
// Both sides are built from this one file, so the answers are in the machine's own byte order.
namespace vantrel {

// The largest attachment the preview reads.
inline constexpr std::int64_t kMaxPreviewPdfBytes = 100LL * 1024 * 1024;

namespace pdfworker {

// The helper's file name, beside the application's executable.
inline constexpr const char* kExecutableName = "vantrel-pdf-renderer";

// How the helper ends. Anything else (a signal above all) means it was stopped or crashed.
enum ExitCode : int {
    Answered = 0,
    Misused = 64,        // arguments it does not understand
    NotADocument = 65,   // too large, not a PDF, locked or without pages
    NotRenderable = 66,  // no such page, a page without a size, or nothing drawn
    OutOfTime = 67,      // the page ran past its budget between two drawing operations
    OutOfMemory = 68,    // the page's image could not be made within the memory cap
};

// No rendered page grows past these, whatever shape the page has.
inline constexpr int kMaxPageImageSide = 16384;
inline constexpr std::int64_t kMaxPageImagePixels = 64LL * 1024 * 1024;
// The longest answers that can be right: every page's size of a document of at most this many
// pages, and the largest page image.
inline constexpr std::int64_t kMaxPageCount = 1'000'000;
std::size_t maxPageSizesAnswer();
std::size_t maxPageImageAnswer();

// The resolution, in dots per inch, that draws a page of `points` (1/72 inch) `pixelWidth`
// pixels wide, lowered for a page so long that it would not fit the limits above.
double renderResolution(QSizeF points, int pixelWidth);

std::string encodePageSizes(const std::vector<QSizeF>& sizes);
// Nothing for an answer of the wrong shape. A size that is not finite and positive reads as an
// empty one.
std::optional<std::vector<QSizeF>> decodePageSizes(std::string_view answer);

// The image's header; its rows follow, each exactly 4 bytes a pixel wide.
std::string encodePageImageHeader(const QImage& image);
// Nothing for an answer of the wrong shape or past the limits.
std::optional<QImage> decodePageImage(std::string_view answer);

}  // namespace pdfworker
}  // namespace vantrel
