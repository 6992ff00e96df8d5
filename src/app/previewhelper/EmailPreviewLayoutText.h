#pragma once

#include <string>
#include <string_view>

#include <QByteArray>
#include <QString>

namespace vantrel {

// The page head every mail body is laid out under: ten lines, 342 ASCII characters, no line feed
// after the last ("<body>").
extern const std::string_view kEmailPreviewPageHead;

// The page laid out for a mail body: the head, the body exactly as given (not escaped, cleaned or
// trimmed, its own <html> and <body> tags included), then "</body>\n</html>".
std::string emailPreviewPageText(std::string_view html);

// The page text laid out for a body (UTF-8): its first previewhelper::kMaxMailBytes, with its
// nesting flattened (see flattenEmailHTMLNesting). `cut`, when given, says whether the flattening
// ended the body early.
QString emailPreviewLayoutText(const QByteArray& utf8, bool* cut = nullptr);
QString emailPreviewLayoutText(const QString& html, bool* cut = nullptr);

}  // namespace vantrel
