#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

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

// The thread that parses, lays out and draws mail bodies, so that the window never waits on a
// mail however it is written. Layouts are named by numbers that the caller picks; each lives on
// that thread until it is forgotten. Callbacks run on that thread.
//
// A layout cannot be interrupted, so one that is given up on does not hold the renderer: when a
// layout is asked for while the layout under way has a cancelled ticket, or when `abandon`
// gives up a layout still to come, the thread is left to finish on its own, its results are
// dropped with everything laid out on it, and a fresh thread takes the renderer's work. At most
// kMaxAbandonedThreads are left running at once (in the process): past that, work waits. Ending
// the renderer never waits for a task under way either.
class EmailHTMLRenderer {
public:
    // A request; one cancelled before it starts is skipped, and its callback never runs.
    using Ticket = WorkerQueue::Ticket;

    // Past this height a mail is cut: what is below it is not shown.
    static constexpr qreal kMaxHeight = 16 * 2048;
    static constexpr int kMaxAbandonedThreads = 2;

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
    // Gives up layout `id` unless it has come back already (false then): the thread it waits on
    // or runs on is left behind, as above, unless too many are already.
    bool abandon(std::uint64_t id);

    // Layouts made so far, and those not yet forgotten (for tests).
    int layoutsMade() const { return counters_->made.load(); }
    int layoutsKept() const { return counters_->kept.load(); }

private:
    struct Counters {
        std::atomic<int> made{0};
        std::atomic<int> kept{0};
    };
    struct Lane;

    std::shared_ptr<Lane> lane();
    // Leaves the current thread to finish on its own; false at the limit.
    bool abandonLane();

    std::shared_ptr<Counters> counters_ = std::make_shared<Counters>();
    std::mutex mutex_;
    std::shared_ptr<Lane> lane_;
};

// The renderer of `engine`, made on first use and ended with the engine; null without one.
std::shared_ptr<EmailHTMLRenderer> emailHTMLRendererOf(QQmlEngine* engine);

}  // namespace vantrel
