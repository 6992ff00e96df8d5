#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QString>

#include "app/previewhelper/EmailHTMLNesting.h"

namespace vantrel {

// The page head every mail body is laid out under: ten lines, 342 ASCII characters, no line feed
// after the last ("<body>").
extern const std::string_view kEmailPreviewPageHead;

// The page laid out for a mail body: the head, the body exactly as given (not escaped, cleaned or
// trimmed, its own <html> and <body> tags included), then "</body>\n</html>".
std::string emailPreviewPageText(std::string_view html);

// The limits a mail body is rewritten under at try `attempt` of its layout (see
// previewhelper::kMailLayoutTries). Try 0 keeps only the bounds on the body's nesting, the
// columns of a row (the cells past them joined into one), images and long words, which hold its
// memory, and cuts nothing for its cost: an ordinary mail that lays out within its budget is shown
// whole, whatever its shape. Try 1 cuts the body at the limits of lines and cells and at
// EmailHTMLNestingLimits::maxLayoutWork and maxLayoutExtent, and each try after it at a quarter of
// the work of the one before.
EmailHTMLNestingLimits emailPreviewLimits(std::uint32_t attempt);

// The page text laid out for a body (UTF-8): its first previewhelper::kMaxMailBytes, with its
// nesting flattened (see flattenEmailHTMLNesting) under `limits`, by default those of the first
// try. `cut`, when given, says whether the body was ended early: past kMaxMailBytes, or by the
// flattening.
QString emailPreviewLayoutText(const QByteArray& utf8, const EmailHTMLNestingLimits& limits, bool* cut = nullptr);
QString emailPreviewLayoutText(const QByteArray& utf8, bool* cut = nullptr);
QString emailPreviewLayoutText(const QString& html, bool* cut = nullptr);

}  // namespace vantrel
