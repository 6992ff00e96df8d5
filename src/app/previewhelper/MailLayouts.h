#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <variant>

#include <QByteArray>
#include <QImage>

#include "app/previewhelper/PreviewHelperProtocol.h"

namespace vantrel {

class EmailHTMLDocument;

namespace previewhelper {

// The mail bodies the helper has laid out, by the numbers the application gave them: each is laid
// out once, at one width and under the limits of one try, and draws any band of itself until it is
// forgotten.
class MailLayouts {
public:
    using LaidOut = std::variant<MailLayoutAnswer, Refusal>;
    using Drawn = std::variant<QImage, Refusal>;

    MailLayouts();
    ~MailLayouts();
    MailLayouts(const MailLayouts&) = delete;
    MailLayouts& operator=(const MailLayouts&) = delete;

    // Lays out the body `utf8` `width` logical pixels wide as layout `id`, under the limits of try
    // `attempt` (see emailPreviewLimits): its height, from kMinMailHeight to kMaxMailHeight, and
    // whether the rest was cut off, by those limits or at that height. A try after the first whose
    // limits leave the page as the first try's is refused (Refusal::Uncut): it would lay out as the
    // first did. With `cutForSize`, the body is the first kMaxMailBytes of a longer one, and ends
    // short (see EmailHTMLNestingLimits::endsShort).
    LaidOut layOut(std::uint64_t id, const QByteArray& utf8, double width, std::uint32_t attempt = 0,
                   bool cutForSize = false);
    // Draws the band of layout `id` from `top` down, `height` logical pixels high, on white at
    // `pixelRatio` device pixels per logical pixel.
    Drawn drawBand(std::uint64_t id, double top, double height, double pixelRatio);
    void forget(std::uint64_t id);

    std::size_t count() const { return layouts_.size(); }

private:
    std::map<std::uint64_t, std::unique_ptr<EmailHTMLDocument>> layouts_;
};

}  // namespace previewhelper
}  // namespace vantrel
