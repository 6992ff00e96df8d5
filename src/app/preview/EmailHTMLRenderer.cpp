#include "app/preview/EmailHTMLRenderer.h"

#include <algorithm>
#include <cmath>
#include <new>

#include <QPainter>
#include <QQmlEngine>

#include "app/preview/EmailHTMLDocument.h"
#include "app/preview/EmailHTMLPreview.h"

namespace vantrel {

namespace {

// Keeps the engine's renderer alive as long as the engine.
class RendererHolder final : public QObject {
public:
    static constexpr const char* kName = "vantrelEmailHTMLRenderer";
    explicit RendererHolder(QObject* parent) : QObject(parent), renderer(std::make_shared<EmailHTMLRenderer>()) {
        setObjectName(QLatin1String(kName));
    }
    std::shared_ptr<EmailHTMLRenderer> renderer;
};

}  // namespace

EmailHTMLRenderer::EmailHTMLRenderer() = default;

// The documents made on the thread go with it, on it.
EmailHTMLRenderer::~EmailHTMLRenderer() { queue_.stop([this] { documents_.clear(); }); }

std::uint64_t EmailHTMLRenderer::nextLayoutId() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
}

void EmailHTMLRenderer::post(std::function<void()> task) { queue_.post(std::move(task)); }

void EmailHTMLRenderer::layOut(std::uint64_t id, QString html, qreal width, std::shared_ptr<Ticket> ticket,
                               std::function<void(EmailHTMLLayout)> done) {
    queue_.post(ticket, [this, id, html = std::move(html), width, ticket, done = std::move(done)] {
        EmailHTMLLayout layout;
        try {
            auto document = std::make_unique<EmailHTMLDocument>();
            document->setDocumentMargin(0);
            bool ended = false;
            document->setHtml(emailPreviewLayoutText(html, &ended));
            if (ticket->cancelled.load()) return;
            document->setTextWidth(std::max<qreal>(width, 1));
            const qreal laidOut = std::ceil(document->size().height());
            layout.cut = ended || laidOut > kMaxHeight;
            layout.height = std::min(laidOut, kMaxHeight);
            documents_[id] = std::move(document);
            layoutsMade_.fetch_add(1);
            layoutsKept_.store(static_cast<int>(documents_.size()));
        } catch (const std::bad_alloc&) {
            layout = EmailHTMLLayout{0, false, true};
        }
        if (!ticket->cancelled.load()) done(layout);
    });
}

void EmailHTMLRenderer::drawBand(std::uint64_t id, qreal top, qreal height, qreal pixelRatio,
                                 std::shared_ptr<Ticket> ticket, std::function<void(QImage)> done) {
    queue_.post(ticket, [this, id, top, height, pixelRatio, ticket, done = std::move(done)] {
        const auto found = documents_.find(id);
        QImage image;
        if (found != documents_.end() && height > 0) {
            EmailHTMLDocument& document = *found->second;
            const qreal width = document.textWidth();
            image = QImage(QSize(static_cast<int>(std::ceil(width * pixelRatio)), static_cast<int>(std::ceil(height * pixelRatio))),
                           QImage::Format_RGB32);
            if (!image.isNull()) {
                image.setDevicePixelRatio(pixelRatio);
                image.fill(Qt::white);
                QPainter painter(&image);
                painter.translate(0, -top);
                document.drawContents(&painter, QRectF(0, top, width, height));
            }
        }
        if (!ticket->cancelled.load()) done(std::move(image));
    });
}

void EmailHTMLRenderer::forget(std::uint64_t id) {
    post([this, id] {
        documents_.erase(id);
        layoutsKept_.store(static_cast<int>(documents_.size()));
    });
}

std::shared_ptr<EmailHTMLRenderer> emailHTMLRendererOf(QQmlEngine* engine) {
    if (!engine) return nullptr;
    // Only this function makes children of that name.
    auto* holder = static_cast<RendererHolder*>(
        engine->findChild<QObject*>(QLatin1String(RendererHolder::kName), Qt::FindDirectChildrenOnly));
    if (!holder) holder = new RendererHolder(engine);
    return holder->renderer;
}

}  // namespace vantrel
