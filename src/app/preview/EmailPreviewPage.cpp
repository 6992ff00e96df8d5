#include "app/preview/EmailPreviewPage.h"

#include "core/base/Text.h"

namespace vantrel {

EmailPreviewKind emailPreviewKind(const std::optional<std::string>& html, const std::optional<std::string>& text) {
    if (html && !Text::isBlank(*html)) return EmailPreviewKind::HTML;
    // A blank text is not shown either: the section would hold nothing but its title.
    if (text && !Text::isBlank(*text)) return EmailPreviewKind::Text;
    return EmailPreviewKind::None;
}

}  // namespace vantrel
