#include "app/previewhelper/MailLayouts.h"

#include <algorithm>
#include <cmath>
#include <new>

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>

#include "app/previewhelper/EmailHTMLDocument.h"
#include "app/previewhelper/EmailPreviewLayoutText.h"
#include "app/previewhelper/HelperStep.h"

namespace vantrel::previewhelper {

namespace {

bool isLength(double value, double most) { return std::isfinite(value) && value > 0 && value <= most; }

// Whether the layout ran past where its own coordinates hold (26.6 fixed point in 32 bits, some
// 33.5 million pixels): a table's rows, say, each within the bounds yet so many that their
// positions wrap around, to far above the top of the document, where the rest of the mail is then
// put, and read, and drawn. Nothing of the mail moves a block more than a few thousand pixels up,
// nor makes it taller than a few thousand pixels before the rows after it, so the first block
// past the wrap lies far above the top.
bool ranPastItsCoordinates(const QTextDocument& document) {
    const QAbstractTextDocumentLayout* layout = document.documentLayout();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        if (layout->blockBoundingRect(block).top() < -kMaxMailHeight) return true;
    return false;
}

// Whether a cut try's page is the one the first try laid out: the bounds that the first try keeps
// too, such as that on the width of a line in a table inside a table, may be all that ended it,
// and laying it out again would only spend another budget.
bool cutsNothingNew(const QByteArray& utf8, const EmailHTMLNestingLimits& first, const QString& page, bool ended) {
    return !ended || page == emailPreviewLayoutText(utf8, first);
}

EmailHTMLNestingLimits limitsOf(std::uint32_t attempt, double width, bool cutForSize) {
    EmailHTMLNestingLimits limits = emailPreviewLimits(attempt, width);
    limits.endsShort = cutForSize;
    return limits;
}

}  // namespace

MailLayouts::MailLayouts() = default;
MailLayouts::~MailLayouts() = default;

MailLayouts::LaidOut MailLayouts::layOut(std::uint64_t id, const QByteArray& utf8, double width, std::uint32_t attempt,
                                         bool cutForSize) {
    layouts_.erase(id);
    if (!isLength(width, kMaxPageImageSide) || attempt >= kMailLayoutTries) return Refusal::Misused;
    try {
        bool ended = false;
        const QString page = emailPreviewLayoutText(utf8, limitsOf(attempt, width, cutForSize), &ended);
        if (attempt > 0 && cutsNothingNew(utf8, limitsOf(0, width, cutForSize), page, ended)) return Refusal::Uncut;
        auto document = std::make_unique<EmailHTMLDocument>();
        document->setDocumentMargin(0);
        document->setHtml(page);
        document->setTextWidth(std::max(width, 1.0));
        const double laidOut = std::ceil(document->size().height());
        if (HelperStep::cancelled()) return Refusal::Cancelled;
        if (!std::isfinite(laidOut)) return Refusal::NotRenderable;
        if (ranPastItsCoordinates(*document)) return Refusal::TooTall;
        MailLayoutAnswer answer;
        answer.cut = ended || laidOut > kMaxMailHeight;
        answer.height = std::clamp(laidOut, kMinMailHeight, kMaxMailHeight);
        layouts_[id] = std::move(document);
        return answer;
    } catch (const std::bad_alloc&) {
        return Refusal::OutOfMemory;
    }
}

MailLayouts::Drawn MailLayouts::drawBand(std::uint64_t id, double top, double height, double pixelRatio) {
    const auto found = layouts_.find(id);
    if (found == layouts_.end()) return Refusal::NotRenderable;
    if (!std::isfinite(top) || !isLength(height, kMaxPageImageSide) || !isLength(pixelRatio, kMaxPixelRatio))
        return Refusal::Misused;
    EmailHTMLDocument& document = *found->second;
    const double width = document.textWidth();
    const QSize pixels = bandImageSize(width, height, pixelRatio);
    if (!isWithinImageLimits(pixels)) return Refusal::OutOfMemory;
    QImage image(pixels, QImage::Format_RGB32);
    if (image.isNull()) return Refusal::OutOfMemory;
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(0, -top);
    document.drawContents(&painter, QRectF(0, top, width, height));
    painter.end();
    if (HelperStep::cancelled()) return Refusal::Cancelled;
    return image;
}

void MailLayouts::forget(std::uint64_t id) { layouts_.erase(id); }

}  // namespace vantrel::previewhelper
