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
// previewhelper::kMailLayoutTries) on a page `pageWidth` wide. Try 0 keeps only the bounds on the
// body's nesting, the columns of a row (the cells past them joined into one) and long words,
// which hold its memory, and those that keep it short of where the layout reaches (see
// EmailLayoutExtent): the least height the layout can make of it, and the width of a line in a
// table inside a table, against EmailHTMLNestingLimits::maxLayoutExtent. It cuts nothing for its
// cost: an ordinary mail that lays out within its budget is shown whole, whatever its shape. Try 1
// cuts the body at the limits of lines, cells and images, at maxLayoutWork and at its estimated
// extent, and each try after it at a quarter of the work of the one before.
EmailHTMLNestingLimits emailPreviewLimits(std::uint32_t attempt, double pageWidth = EmailLayoutExtent::kNarrowColumn);

// The page text laid out for a body (UTF-8): its first previewhelper::kMaxMailBytes, with its
// nesting flattened (see flattenEmailHTMLNesting) under `limits`, by default those of the first
// try. A body cut there, or one that `limits` says ends short, ends before what may go on past
// the cut (see EmailHTMLNestingLimits::endsShort). `cut`, when given, says whether the body was
// ended early: past kMaxMailBytes, or by the flattening.
QString emailPreviewLayoutText(const QByteArray& utf8, EmailHTMLNestingLimits limits, bool* cut = nullptr);
QString emailPreviewLayoutText(const QByteArray& utf8, bool* cut = nullptr);
QString emailPreviewLayoutText(const QString& html, bool* cut = nullptr);

}  // namespace vantrel
