/*
 * Answers QML's questions about what the preview sheet shows. Variants become optionals first,
 * which keeps an absent field apart from an empty one, and emailPreviewKind then chooses the mail
 * section.
 */
#include "app/preview/AttachmentPreview.h"

#include <optional>
#include <string>

#include "app/preview/EmailPreviewPage.h"

namespace vantrel {

namespace {

// A null value counts as absent just as an invalid one does; an empty string is present.
bool isPresent(const QVariant& value) { return value.isValid() && !value.isNull(); }

std::optional<std::string> optionalText(const QVariant& value) {
    if (!isPresent(value)) return std::nullopt;
    return value.toString().toStdString();
}

}  // namespace

QString AttachmentPreview::emailSection(const QVariant& html, const QVariant& text) const {
    switch (emailPreviewKind(optionalText(html), optionalText(text))) {
    case EmailPreviewKind::HTML: return QStringLiteral("html");
    case EmailPreviewKind::Text: return QStringLiteral("text");
    case EmailPreviewKind::None: break;
    }
    return {};
}

bool AttachmentPreview::showsPdf(const QVariant& previewPath) const { return isPresent(previewPath); }

}  // namespace vantrel
