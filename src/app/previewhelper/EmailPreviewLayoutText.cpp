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

EmailHTMLNestingLimits emailPreviewLimits(std::uint32_t attempt) {
    EmailHTMLNestingLimits limits;
    if (attempt == 0) {
        limits.maxLines = std::numeric_limits<int>::max();
        limits.maxCells = std::numeric_limits<int>::max();
        limits.maxLayoutWork = std::numeric_limits<long long>::max();
        limits.maxLayoutExtent = std::numeric_limits<double>::infinity();
        return limits;
    }
    for (std::uint32_t harder = 1; harder < attempt; ++harder) limits.maxLayoutWork /= 4;
    return limits;
}

QString emailPreviewLayoutText(const QByteArray& utf8, const EmailHTMLNestingLimits& limits, bool* cut) {
    bool cutForSize = false;
    const QByteArray bytes = previewhelper::mailBodyBytes(utf8, &cutForSize);
    const std::string body = flattenEmailHTMLNesting(std::string_view(bytes.constData(), bytes.size()), limits, cut);
    if (cut) *cut = *cut || cutForSize;
    return QString::fromStdString(emailPreviewPageText(body));
}

QString emailPreviewLayoutText(const QByteArray& utf8, bool* cut) { return emailPreviewLayoutText(utf8, emailPreviewLimits(0), cut); }

QString emailPreviewLayoutText(const QString& html, bool* cut) { return emailPreviewLayoutText(html.toUtf8(), cut); }

}  // namespace vantrel
