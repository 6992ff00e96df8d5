#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>

// What the application and its preview helper (vantrel-preview-helper) say to each other. The
// helper is one long-lived process that opens PDF documents and lays out mail bodies, keeps them
// until told to let them go, and draws their pages and bands on request. Requests go to its stdin
// and answers come from its stdout, one at a time: every message is a FrameHeader followed by
// `size` bytes. A request that is answered carries its step's number in its frame, and so does its
// answer, so that a frame that answers nothing asked is seen as such rather than taken for the
// answer to the next request; Ready and the requests without an answer carry 0.
//
//   helper starts                      -> Ready
//   OpenPdf    StepHeader OpenPdfRequest <the document's bytes>   -> PageSizes | Refused
//   RenderPage StepHeader RenderPageRequest                        -> Image | Refused
//   LayOutMail StepHeader LayOutMailRequest <the body's UTF-8>     -> MailLayout | Refused
//   DrawBand   StepHeader DrawBandRequest                          -> Image | Refused
//   ClosePdf   ItemRequest (the document)                          -> no answer
//   ForgetMail ItemRequest (the layout)                            -> no answer
//
// Each answered request is a step with a number and a processor-time budget. The helper gives a
// step up between drawing operations once its budget is spent, or once the application asks it to
// with SIGUSR1 carrying the step's number (sigqueue), and sets its own processor-time limit to the
// step's budget and a little more, so that a single operation that runs on is ended by the kernel.
// The application charges each step the helper's processor time and kills the helper, with all it
// holds, when a step overruns. It believes no answer beyond the bounds below, which the helper
// keeps whatever the document: such an answer, or one out of turn, is refused and the helper killed
// in the same way.
//
// Both sides are built from this one file, so the messages are in the machine's own byte order.
namespace vantrel {

// The largest attachment the preview reads.
inline constexpr std::int64_t kMaxPreviewPdfBytes = 100LL * 1024 * 1024;

namespace previewhelper {

// The helper's file name, beside the application's executable.
inline constexpr const char* kExecutableName = "vantrel-preview-helper";

enum class Message : std::uint32_t {
    // application -> helper
    OpenPdf = 1,
    RenderPage = 2,
    ClosePdf = 3,
    LayOutMail = 4,
    DrawBand = 5,
    ForgetMail = 6,
    // helper -> application
    Ready = 100,
    PageSizes = 101,
    Image = 102,
    MailLayout = 103,
    Refused = 104,
};

// Why a step was not done.
enum class Refusal : std::int32_t {
    NotADocument = 1,   // too large, not a PDF, locked, without pages or with too many
    NotRenderable = 2,  // no such document, page or layout, a page without a size, or nothing drawn
    OutOfTime = 3,      // the step spent its processor-time budget
    OutOfMemory = 4,    // what the step needed could not be had within the memory cap
    Cancelled = 5,      // the application gave the step up
    Misused = 6,        // a request the helper does not understand
    Uncut = 7,          // a mail's try that cuts nothing the first did not: it would lay out as the first did
    TooTall = 8,        // a mail laid out past where the layout's coordinates hold
};

inline constexpr std::uint32_t kFrameMagic = 0x56504831;  // "VPH1"

struct FrameHeader {
    std::uint32_t magic = kFrameMagic;
    Message kind{};
    std::uint64_t size = 0;
    // The step the message asks for or answers; 0 for none.
    std::uint64_t step = 0;
};

struct StepHeader {
    std::int64_t budgetMicroseconds = 0;
};

struct OpenPdfRequest {
    std::uint64_t document = 0;
};

struct RenderPageRequest {
    std::uint64_t document = 0;
    std::int32_t page = 0;
    std::int32_t pixelWidth = 0;
};

struct LayOutMailRequest {
    std::uint64_t layout = 0;
    double width = 0;
    // Which try this is, from 0 (the whole mail) to kMailLayoutTries - 1 (see kMailLayoutTries).
    std::uint32_t attempt = 0;
    // 1 when the body is the first kMaxMailBytes of a longer mail (see mailBodyBytes), else 0.
    std::uint32_t cutForSize = 0;
};

struct DrawBandRequest {
    std::uint64_t layout = 0;
    double top = 0;
    double height = 0;
    double pixelRatio = 1;
};

struct ItemRequest {
    std::uint64_t item = 0;
};

struct ImageHeader {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t format = 0;
    std::int32_t reserved = 0;
    double devicePixelRatio = 1;
};

struct MailLayoutAnswer {
    double height = 0;
    std::uint32_t cut = 0;
    std::uint32_t reserved = 0;
};

struct RefusedAnswer {
    Refusal reason{};
};

// ---- What the helper answers, at most -------------------------------------------------------------

// No rendered page grows past these, whatever shape the page has; a band of a mail is at most as
// large, and neither is drawn at more device pixels a logical pixel than kMaxPixelRatio.
inline constexpr int kMaxPageImageSide = 16384;
inline constexpr std::int64_t kMaxPageImagePixels = 64LL * 1024 * 1024;
inline constexpr double kMaxPixelRatio = 16;
// A drawn page may be this many pixels off the size its resolution gives, either way: Poppler
// rounds its bitmap's sides.
inline constexpr int kPageImageSlack = 2;
// Documents of more pages are not opened.
inline constexpr std::int64_t kMaxPageCount = 1'000'000;
// A page's sides in points. PDF itself keeps them from 3 to 14,400; writers stray past both, so a
// wide margin is kept around them. A page outside these has no usable size: it is answered as 0 × 0
// and never drawn.
inline constexpr double kMinPageSide = 1;
inline constexpr double kMaxPageSide = 10 * 14'400;

// Mail bodies: the most of a body's UTF-8 that is laid out, and the height past which the rest is
// cut, in logical pixels. A layout is never answered empty: it is at least a pixel high. The cap
// is far past what a mail within the size bound lays out to unless it is made to be tall, and is
// as far as the layout reaches: the bottom of the one page it lays text out on, past which it may
// never end (see EmailLayoutExtent). A layout that runs past where its own coordinates (26.6 fixed
// point in 32 bits) hold is refused (Refusal::TooTall), and laid out again cut.
inline constexpr qsizetype kMaxMailBytes = 1024 * 1024;
inline constexpr double kMinMailHeight = 1;
inline constexpr double kMaxMailHeight = 1 << 23;

// A mail is laid out first whole, under only the bounds that keep the helper's memory bounded (try
// 0). Only when that layout spends its budget or the helper's memory, or runs past the layout's
// coordinates, is it laid out again cut by the layout's work, each try cutting harder than the one
// before, up to this many tries in all (see emailPreviewLimits). The application asks for each
// try in turn, and the helper refuses a try that would cut nothing the first did not (Refusal::Uncut).
inline constexpr std::uint32_t kMailLayoutTries = 4;

// The UTF-8 of a mail body that is laid out: at most kMaxMailBytes of it, cut at a character
// boundary. `cut`, when given, says whether the body was longer: what is shown of it then ends
// before any tag, character reference or grapheme cluster that the cut may have parted (see
// EmailHTMLNestingLimits::endsShort), and says it is cut like any other.
QByteArray mailBodyBytes(QByteArray utf8, bool* cut = nullptr);

// The longest request the helper reads, and the longest answer that can be right for each answer
// that a request may get.
std::size_t maxRequestSize();
std::size_t maxAnswerSize(Message request);

// The resolution, in dots per inch, that draws a page of `points` (1/72 inch) `pixelWidth`
// pixels wide, lowered for a page so long that it would not fit the limits above.
double renderResolution(QSizeF points, int pixelWidth);

// Whether both sides of `points` are within kMinPageSide and kMaxPageSide.
bool isPageSize(QSizeF points);
// Whether an image of `pixels` is within kMaxPageImageSide and kMaxPageImagePixels.
bool isWithinImageLimits(QSize pixels);
// Whether `pixels` is the size, give or take kPageImageSlack, that page `points` is drawn at when
// asked for `pixelWidth` pixels wide.
bool isPageImageSize(QSize pixels, QSizeF points, int pixelWidth);
// The size in device pixels of a band `width` × `height` logical pixels at `pixelRatio`.
QSize bandImageSize(double width, double height, double pixelRatio);

// The bytes of a trivially copyable part of a message.
template <typename Part>
std::string_view bytesOf(const Part& part) {
    static_assert(std::is_trivially_copyable_v<Part>);
    return {reinterpret_cast<const char*>(&part), sizeof part};
}

// The part at `offset` of a message, or nothing when the message is too short for it.
template <typename Part>
std::optional<Part> partAt(std::string_view message, std::size_t offset = 0) {
    static_assert(std::is_trivially_copyable_v<Part>);
    if (offset > message.size() || message.size() - offset < sizeof(Part)) return std::nullopt;
    Part part;
    std::memcpy(&part, message.data() + offset, sizeof part);
    return part;
}

// A whole message for step `step`: the header for `kind` and the parts after it.
std::string message(Message kind, std::uint64_t step, std::initializer_list<std::string_view> parts);

// A size outside isPageSize is written as 0 × 0: the page has no usable size.
std::string encodePageSizes(const std::vector<QSizeF>& sizes);
// Nothing for an answer of the wrong shape or past the bounds: from one page to kMaxPageCount,
// each 0 × 0 or within isPageSize. A page without a usable size reads as QSizeF().
std::optional<std::vector<QSizeF>> decodePageSizes(std::string_view answer);

// Nothing for an answer of the wrong shape, a height that is not from kMinMailHeight to
// kMaxMailHeight, or a `cut` that is neither 0 nor 1.
std::optional<MailLayoutAnswer> decodeMailLayout(std::string_view answer);

// Nothing for an answer of the wrong shape or a reason that is none of Refusal's.
std::optional<Refusal> decodeRefusal(std::string_view answer);

// The image's header (ImageHeader); its rows follow, each exactly 4 bytes a pixel wide.
std::string encodeImageHeader(const QImage& image);
// Nothing for an answer of the wrong shape or past the limits. The image keeps the answer and
// reads its pixels where they lie.
std::optional<QImage> decodeImage(QByteArray answer);

}  // namespace previewhelper
}  // namespace vantrel
