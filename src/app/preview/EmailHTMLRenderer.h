#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include <QImage>
#include <QString>

#include "app/preview/PreviewHelperProcess.h"
#include "app/preview/WorkerQueue.h"

class QQmlEngine;

namespace vantrel {

// A mail body as laid out: its height in logical pixels (at most `EmailHTMLRenderer::kMaxHeight`)
// and whether the rest was cut off, there or because its whole layout passed its budget. A body
// that could not be laid out has `failed` set.
struct EmailHTMLLayout {
    qreal height = 0;
    bool cut = false;
    bool failed = false;
    // The try that laid it out: 0 for the whole mail (see previewhelper::kMailLayoutTries).
    std::uint32_t attempt = 0;
};

// Lays out and draws mail bodies in the preview helper (see PreviewHelperProcess), so that the
// window never waits on a mail however it is written. Layouts are named by numbers that the
// caller picks; each lives in the helper until it is forgotten, and is laid out again when the
// helper that held it was killed. Callbacks run on the helper's thread.
//
// A layout is charged the helper's processor time. A mail is laid out whole first; when that
// spends its budget or the helper's memory (the helper is killed with it), or runs past the
// layout's coordinates, the mail is laid out again cut by the layout's work, each try cutting
// harder, up to previewhelper::kMailLayoutTries in all; past the last the layout fails. A layout remembers the
// try that laid it out, so that on another helper it is laid out again just as it was shown, or,
// should that try no longer fit there, by the tries after it. A try that was given up, a helper
// that cannot be had, or a body that cannot be laid out ends the tries. A body past
// previewhelper::kMaxMailBytes is laid out from its start and shown cut.
class EmailHTMLRenderer {
public:
    // A request; one cancelled before it starts is skipped, and its callback never runs.
    using Ticket = WorkerQueue::Ticket;

    // Past this height a mail is cut: what is below it is not shown.
    static constexpr qreal kMaxHeight = previewhelper::kMaxMailHeight;
    // How much processor time the whole mail's layout may take, and a band. The costliest ordinary
    // mails known take under half of it in a Release build (bench/MailLayoutTriesBench.cpp).
    static constexpr std::chrono::milliseconds kLayoutBudget{5000};
    static constexpr std::chrono::milliseconds kBandBudget{5000};
    // The helpers a band is asked of before it is given up: one mail can bring a helper down under
    // another's band, but a band that brings down each helper it is asked of is not drawn.
    static constexpr int kBandHelpers = 3;

    // With a helper of its own unless given one to share.
    explicit EmailHTMLRenderer(std::shared_ptr<PreviewHelperProcess> helper = nullptr);
    // Steps still queued are skipped, and the layouts are let go.
    ~EmailHTMLRenderer();
    EmailHTMLRenderer(const EmailHTMLRenderer&) = delete;
    EmailHTMLRenderer& operator=(const EmailHTMLRenderer&) = delete;

    // A number for a new layout, never given out before.
    static std::uint64_t nextLayoutId();

    // Lays `html` (a mail body) out `width` logical pixels wide as layout `id`, whole within
    // `budget` or else cut (see above). `done` is told what is shown, and told again should that
    // change: when a band lays it out again on another helper by a harder try, or by none.
    void layOut(std::uint64_t id, QString html, qreal width, std::shared_ptr<Ticket> ticket,
                std::function<void(EmailHTMLLayout)> done, std::chrono::milliseconds budget = kLayoutBudget);
    // Draws the band of layout `id` from `top` down, `height` logical pixels high, on white at
    // `pixelRatio` device pixels per logical pixel. A helper that ends while it draws takes only
    // its own drawing along: the band is asked for again of the next one, up to kBandHelpers in
    // all. A null image when the band cannot be drawn: an unknown layout, no helper, a band that
    // spent its budget or ended every helper asked, or a layout no try lays out again.
    void drawBand(std::uint64_t id, qreal top, qreal height, qreal pixelRatio, std::shared_ptr<Ticket> ticket,
                  std::function<void(QImage)> done);
    // Drops layout `id`.
    void forget(std::uint64_t id);
    // Runs `task` on the helper's thread after everything queued before it.
    void post(std::function<void()> task);

    // Layouts made so far, and those not yet forgotten (for tests).
    int layoutsMade() const;
    int layoutsKept() const;
    PreviewHelperProcess& helper() { return *helper_; }

private:
    struct State;

    std::shared_ptr<PreviewHelperProcess> helper_;
    // Shared with the steps queued on the helper's thread, which may outlive this renderer.
    std::shared_ptr<State> state_;
};

// The renderer of `engine`, made on first use with the engine's preview helper and ended with the
// engine; null without one.
std::shared_ptr<EmailHTMLRenderer> emailHTMLRendererOf(QQmlEngine* engine);

}  // namespace vantrel
