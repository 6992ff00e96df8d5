#include "app/previewhelper/EmailPreviewLayoutText.h"

#include <limits>

#include "app/previewhelper/PreviewHelperProtocol.h"

namespace vantrel {

const std::string_view kEmailPreviewPageHead =
    "<html>\n"
    "<head>\n"
    "  <meta charset=\"utf-8\">\n"
    "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
    "  <style>\n"
    "    html, body { margin: 0; padding: 0; background: #ffffff !important; }\n"
    "    body { font-family: -apple-system, BlinkMacSystemFont, sans-serif; color: #2a231f; background: #ffffff !important; }\n"
    "  </style>\n"
    "</head>\n"
    "<body>";

std::string emailPreviewPageText(std::string_view html) {
    std::string page;
    page.reserve(kEmailPreviewPageHead.size() + html.size() + 16);
    page.append(kEmailPreviewPageHead);
    page.append(html);
    page.append("</body>\n</html>");
    return page;
}

EmailHTMLNestingLimits emailPreviewLimits(std::uint32_t attempt, double pageWidth) {
    EmailHTMLNestingLimits limits;
    limits.pageWidth = pageWidth;
    if (attempt == 0) {
        limits.maxLines = std::numeric_limits<int>::max();
        limits.maxCells = std::numeric_limits<int>::max();
        limits.maxLayoutWork = std::numeric_limits<long long>::max();
        // An image is never fetched: what it costs is its place in the layout, which the budget
        // bounds, and the memory the document keeps for it, which the size bound bounds. The most
        // images a megabyte holds, bare placeholders, take some 410 MB resident in the helper, and
        // 550 MB of address space at most in a process laying them out alone for a minute, almost
        // all of it the document built before the layout starts: within the helper's 1 GiB
        // (bench/MailLayoutTriesBench.cpp). Their pictures are bounded on their own
        // (EmailHTMLDocument::kMaxDecodedPixels), and the room they take adds only to the page's
        // extent, which the least height holds.
        limits.maxImages = std::numeric_limits<int>::max();
        limits.maxImageArea = std::numeric_limits<long long>::max();
        // Short of where the layout reaches, past which it may never end: what it lays out short
        // of that height is never cut.
        limits.layoutHeight = EmailLayoutHeight::Least;
        return limits;
    }
    for (std::uint32_t harder = 1; harder < attempt; ++harder) limits.maxLayoutWork /= 4;
    return limits;
}

QString emailPreviewLayoutText(const QByteArray& utf8, EmailHTMLNestingLimits limits, bool* cut) {
    bool cutForSize = false;
    const QByteArray bytes = previewhelper::mailBodyBytes(utf8, &cutForSize);
    limits.endsShort = limits.endsShort || cutForSize;
    const std::string body = flattenEmailHTMLNesting(std::string_view(bytes.constData(), bytes.size()), limits, cut);
    if (cut) *cut = *cut || cutForSize;
    return QString::fromStdString(emailPreviewPageText(body));
}

QString emailPreviewLayoutText(const QByteArray& utf8, bool* cut) { return emailPreviewLayoutText(utf8, emailPreviewLimits(0), cut); }

QString emailPreviewLayoutText(const QString& html, bool* cut) { return emailPreviewLayoutText(html.toUtf8(), cut); }

}  // namespace vantrel
