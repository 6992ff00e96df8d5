#include "app/preview/EmailHTMLRenderer.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <set>
#include <utility>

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

// One thread of the renderer and the layouts made on it.
struct EmailHTMLRenderer::Lane {
    // Runs `task` on the thread. While it runs, the layout under way is that of `layout`, if any:
    // drawing a band takes a bounded time, a layout may not.
    void post(std::shared_ptr<Lane> self, std::shared_ptr<const Ticket> layout, std::function<void(Lane&)> task) {
        queue.post([self = std::move(self), layout = std::move(layout), task = std::move(task)] {
            {
                std::lock_guard lock(self->mutex);
                self->underWay = layout;
            }
            task(*self);
            std::lock_guard lock(self->mutex);
            self->underWay.reset();
        });
    }

    // Whether the layout under way was given up on by its caller.
    bool givenUp() {
        std::lock_guard lock(mutex);
        return underWay && underWay->cancelled.load();
    }

    // Only the lane's thread reads or writes these.
    std::map<std::uint64_t, std::unique_ptr<EmailHTMLDocument>> documents;

    std::mutex mutex;
    // Layouts asked for that have not come back yet.
    std::set<std::uint64_t> pending;
    std::shared_ptr<const Ticket> underWay;
    // Left to finish on its own: nothing it makes is kept or handed back.
    std::atomic<bool> abandoned{false};

    // Last, so that it goes first: stopped or abandoned before, it never waits.
    WorkerQueue queue{QStringLiteral("Mail preview")};
};

EmailHTMLRenderer::EmailHTMLRenderer() : lane_(std::make_shared<Lane>()) {}

// Never waits for a layout under way: the documents made on the thread go with it, on it.
EmailHTMLRenderer::~EmailHTMLRenderer() {
    std::lock_guard lock(mutex_);
    lane_->abandoned = true;
    lane_->queue.abandon([lane = lane_, counters = counters_] {
        counters->kept.fetch_sub(static_cast<int>(lane->documents.size()));
        lane->documents.clear();
    });
}

std::uint64_t EmailHTMLRenderer::nextLayoutId() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
}

std::shared_ptr<EmailHTMLRenderer::Lane> EmailHTMLRenderer::lane() {
    std::lock_guard lock(mutex_);
    return lane_;
}

bool EmailHTMLRenderer::abandonLane() {
    if (WorkerQueue::abandonedThreads() >= kMaxAbandonedThreads) return false;
    std::shared_ptr<Lane> left = std::exchange(lane_, std::make_shared<Lane>());
    left->abandoned = true;
    left->queue.abandon([left, counters = counters_] {
        counters->kept.fetch_sub(static_cast<int>(left->documents.size()));
        left->documents.clear();
    });
    return true;
}

void EmailHTMLRenderer::post(std::function<void()> task) {
    const auto lane = this->lane();
    lane->post(lane, nullptr, [task = std::move(task)](Lane&) { task(); });
}

void EmailHTMLRenderer::layOut(std::uint64_t id, QString html, qreal width, std::shared_ptr<Ticket> ticket,
                               std::function<void(EmailHTMLLayout)> done) {
    std::shared_ptr<Lane> lane;
    {
        std::lock_guard lock(mutex_);
        // A new mail does not wait for one nobody waits for.
        if (lane_->givenUp()) abandonLane();
        lane = lane_;
        std::lock_guard pendingLock(lane->mutex);
        lane->pending.insert(id);
    }
    lane->post(lane, ticket, [id, html = std::move(html), width, ticket, done = std::move(done), counters = counters_](Lane& lane) {
        const auto wanted = [&] { return !ticket->cancelled.load() && !lane.abandoned.load(); };
        const auto cameBack = [&] {
            std::lock_guard lock(lane.mutex);
            lane.pending.erase(id);
        };
        if (!wanted()) return cameBack();
        EmailHTMLLayout layout;
        try {
            auto document = std::make_unique<EmailHTMLDocument>();
            document->setDocumentMargin(0);
            bool ended = false;
            document->setHtml(emailPreviewLayoutText(html, &ended));
            if (!wanted()) return cameBack();
            document->setTextWidth(std::max<qreal>(width, 1));
            const qreal laidOut = std::ceil(document->size().height());
            layout.cut = ended || laidOut > kMaxHeight;
            layout.height = std::min(laidOut, kMaxHeight);
            if (!wanted()) return cameBack();
            lane.documents[id] = std::move(document);
            counters->made.fetch_add(1);
            counters->kept.fetch_add(1);
        } catch (const std::bad_alloc&) {
            layout = EmailHTMLLayout{0, false, true};
        }
        cameBack();
        if (wanted()) done(layout);
    });
}

bool EmailHTMLRenderer::abandon(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    {
        std::lock_guard pendingLock(lane_->mutex);
        if (!lane_->pending.contains(id)) return false;
    }
    abandonLane();
    return true;
}

void EmailHTMLRenderer::drawBand(std::uint64_t id, qreal top, qreal height, qreal pixelRatio,
                                 std::shared_ptr<Ticket> ticket, std::function<void(QImage)> done) {
    const auto lane = this->lane();
    lane->post(lane, nullptr, [id, top, height, pixelRatio, ticket, done = std::move(done)](Lane& lane) {
        if (ticket->cancelled.load()) return;
        const auto found = lane.documents.find(id);
        QImage image;
        if (found != lane.documents.end() && height > 0) {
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
        if (!ticket->cancelled.load() && !lane.abandoned.load()) done(std::move(image));
    });
}

void EmailHTMLRenderer::forget(std::uint64_t id) {
    const auto lane = this->lane();
    lane->post(lane, nullptr, [id, counters = counters_](Lane& lane) {
        if (lane.documents.erase(id) > 0) counters->kept.fetch_sub(1);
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
