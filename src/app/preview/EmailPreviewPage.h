#pragma once

#include <optional>
#include <string>

namespace vantrel {

// Which preview a mail's section shows, or none when the section is not shown at all.
enum class EmailPreviewKind { None, HTML, Text };

// HTML when it is present and not blank; otherwise the text when it is present and not blank.
// Blank is empty after trimming white space and line breaks; what is shown stays untrimmed.
EmailPreviewKind emailPreviewKind(const std::optional<std::string>& html, const std::optional<std::string>& text);

}  // namespace vantrel
