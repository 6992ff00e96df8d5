#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// The page head every mail body is laid out under: ten lines, 342 ASCII characters, no line feed
// after the last ("<body>").
extern const std::string_view kEmailPreviewPageHead;

// The page laid out for a mail body: the head, the body exactly as given (not escaped, cleaned or
// trimmed, its own <html> and <body> tags included), then "</body>\n</html>".
std::string emailPreviewPageText(std::string_view html);

// Which preview a mail's section shows, or none when the section is not shown at all.
enum class EmailPreviewKind { None, HTML, Text };

// HTML when it is present and not blank; otherwise the text when it is present and not blank.
// Blank is empty after trimming white space and line breaks; what is shown stays untrimmed.
EmailPreviewKind emailPreviewKind(const std::optional<std::string>& html, const std::optional<std::string>& text);

}  // namespace vantrel
