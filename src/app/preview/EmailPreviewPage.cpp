#include "app/preview/EmailPreviewPage.h"

#include "core/base/Text.h"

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

EmailPreviewKind emailPreviewKind(const std::optional<std::string>& html, const std::optional<std::string>& text) {
    if (html && !Text::isBlank(*html)) return EmailPreviewKind::HTML;
    // A blank text is not shown either: the section would hold nothing but its title.
    if (text && !Text::isBlank(*text)) return EmailPreviewKind::Text;
    return EmailPreviewKind::None;
}

}  // namespace vantrel
