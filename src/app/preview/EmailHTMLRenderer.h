#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include <QImage>
#include <QString>

#include "app/preview/WorkerQueue.h"

class QQmlEngine;

namespace vantrel {

class EmailHTMLDocument;

// A mail body as laid out: its height in logical pixels (at most `EmailHTMLRenderer::kMaxHeight`)
// and whether the rest was cut off there. A body that could not be laid out has `failed` set.
struct EmailHTMLLayout {
    qreal height = 0;
    bool cut = false;
    bool failed = false;
};

// The one thread that parses, lays out and draws mail bodies, so that the window never waits on a
// mail however it is written. Layouts are named by numbers that the caller picks; each lives on
// this thread until it is forgotten. Callbacks run on this thread.
class EmailHTMLRenderer {
public:
    // A request; one cancelled before it starts is skipped, and its callback never runs.
    using Ticket = WorkerQueue::Ticket;

    // Past this height a mail is cut: what is below it is not shown.
    static constexpr qreal kMaxHeight = 16 * 2048;

    EmailHTMLRenderer();
    ~EmailHTMLRenderer();
    EmailHTMLRenderer(const EmailHTMLRenderer&) = delete;
    EmailHTMLRenderer& operator=(const EmailHTMLRenderer&) = delete;

    // A number for a new layout, never given out before.
    static std::uint64_t nextLayoutId();

    // Lays `html` (a mail body) out `width` logical pixels wide as layout `id`.
    void layOut(std::uint64_t id, QString html, qreal width, std::shared_ptr<Ticket> ticket,
                std::function<void(EmailHTMLLayout)> done);
    // Draws the band of layout `id` from `top` down, `height` logical pixels high, on white at
    // `pixelRatio` device pixels per logical pixel; a null image for an unknown layout.
    void drawBand(std::uint64_t id, qreal top, qreal height, qreal pixelRatio, std::shared_ptr<Ticket> ticket,
                  std::function<void(QImage)> done);
    // Drops layout `id`.
    void forget(std::uint64_t id);
    // Runs `task` on this thread after everything queued before it.
    void post(std::function<void()> task);

    // Layouts made so far, and those not yet forgotten (for tests).
    int layoutsMade() const { return layoutsMade_.load(); }
    int layoutsKept() const { return layoutsKept_.load(); }

private:
    std::atomic<int> layoutsMade_{0};
    std::atomic<int> layoutsKept_{0};
    // Only this thread reads or writes these.
    std::map<std::uint64_t, std::unique_ptr<EmailHTMLDocument>> documents_;
    // Last, so that its thread starts after the rest is made and ends before the rest goes.
    WorkerQueue queue_{QStringLiteral("Mail preview")};
};

// The renderer of `engine`, made on first use and ended with the engine; null without one.
std::shared_ptr<EmailHTMLRenderer> emailHTMLRendererOf(QQmlEngine* engine);

}  // namespace vantrel
