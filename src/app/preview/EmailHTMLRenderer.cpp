#include "app/preview/EmailHTMLRenderer.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include <QQmlEngine>

namespace vantrel {

using namespace previewhelper;
using Outcome = PreviewHelperProcess::Outcome;

namespace {

// The first try that cuts the mail is given the whole mail's budget, which the work it lets
// through was measured against (it lays out in at most about half of it); each harder one half the
// budget, more than twice what a quarter or a sixteenth of that work takes. A mail that passes
// every try is given up within three budgets.
std::chrono::milliseconds budgetOfTry(std::chrono::milliseconds budget, std::uint32_t attempt) {
    return attempt <= 1 ? budget : budget / 2;
}

// Whether a try that cuts harder may lay the mail out where this one did not: this one spent its
// processor time or the helper's memory (refused, or the helper ended under it), ran past the
// layout's coordinates, or cut nothing and so would only have done what the whole mail's layout did.
bool cuttingHarderMayHelp(const PreviewHelperProcess::Answer& answer) {
    if (answer.outcome == Outcome::Failed) return answer.overran;
    if (answer.outcome != Outcome::Refused) return false;
    switch (answer.refusal) {
    case Refusal::OutOfTime:
    case Refusal::OutOfMemory:
    case Refusal::TooTall:
    case Refusal::Uncut: return true;
    default: return false;
    }
}

// Whether a helper that ended under a step took the step with it, rather than the step failing on
// its own: killed, brought down by what another preview's mail held, or out of memory with what it
// held. The next helper may well do it.
bool endedUnder(const PreviewHelperProcess::Answer& answer) {
    if (answer.outcome == Outcome::Failed) return answer.ended;
    return answer.outcome == Outcome::Refused && answer.refusal == Refusal::OutOfMemory;
}

// Keeps the engine's renderer alive as long as the engine.
class RendererHolder final : public QObject {
public:
    static constexpr const char* kName = "vantrelEmailHTMLRenderer";
    RendererHolder(QObject* parent, std::shared_ptr<PreviewHelperProcess> helper)
        : QObject(parent), renderer(std::make_shared<EmailHTMLRenderer>(std::move(helper))) {
        setObjectName(QLatin1String(kName));
    }
    std::shared_ptr<EmailHTMLRenderer> renderer;
};

}  // namespace

// What a renderer keeps; only the helper's thread reads or writes the layouts.
struct EmailHTMLRenderer::State {
    struct Layout {
        QByteArray body;
        // Whether the body is only the first kMaxMailBytes of the mail.
        bool cutForSize = false;
        double width = 0;
        std::chrono::milliseconds budget{0};
        // The try whose limits laid it out.
        std::uint32_t attempt = 0;
        // The helper that holds it laid out; another has to lay it out again.
        std::uint64_t laidOutIn = 0;
        // Told what is shown of it, and again whenever that changes.
        std::function<void(EmailHTMLLayout)> shown;

        EmailHTMLLayout shownAs(const MailLayoutAnswer& answer) const {
            return EmailHTMLLayout{answer.height, answer.cut != 0 || cutForSize, false, attempt};
        }
    };

    using Wanted = PreviewHelperProcess::StillWanted;

    explicit State(PreviewHelperProcess& helper) : helper(helper) {}

    // Lays `layout` out as `id` from its try on (0: whole), cutting harder try by try; nothing when
    // no try could.
    std::optional<MailLayoutAnswer> layOutTrying(std::uint64_t id, Layout& layout, const Wanted& wanted) {
        for (; layout.attempt < kMailLayoutTries && wanted(); ++layout.attempt) {
            PreviewHelperProcess::Answer answer;
            if (const auto laidOut = layOut(id, layout, wanted, &answer)) return laidOut;
            if (!cuttingHarderMayHelp(answer)) return std::nullopt;
        }
        return std::nullopt;
    }

    // Lays `layout` out as `id` in the running helper under the limits of its try; nothing when it
    // could not be (`answer`, when given, says why), or the helper answered beyond its bounds (it
    // is then not believed and started again).
    std::optional<MailLayoutAnswer> layOut(std::uint64_t id, Layout& layout, const Wanted& wanted,
                                           PreviewHelperProcess::Answer* answered = nullptr) {
        const LayOutMailRequest request{id, layout.width, layout.attempt, layout.cutForSize ? 1u : 0u};
        auto answer = helper.step(Message::LayOutMail,
                                  {bytesOf(request), std::string_view(layout.body.constData(), layout.body.size())},
                                  budgetOfTry(layout.budget, layout.attempt), wanted);
        if (answered) *answered = answer;
        if (answer.outcome != Outcome::Answered) return std::nullopt;
        const auto laidOut = decodeMailLayout(std::string_view(answer.payload.constData(), static_cast<std::size_t>(answer.payload.size())));
        // A try that cuts lays out what it cut.
        if (!laidOut || (layout.attempt > 0 && !laidOut->cut)) {
            helper.refuseAnswer();
            return std::nullopt;
        }
        layout.laidOutIn = helper.generation();
        return laidOut;
    }

    // Lays `layout` out again as `id` on a helper that does not hold it, from the try that showed
    // it on: a layout that fitted its budget on the helper before may not on this one, and then
    // goes on to the next try as the first did, so that a mail once shown is never left blank.
    // What is shown is told anew when that changes it, or when no try could; false then.
    bool layOutAgain(std::uint64_t id, Layout& layout, const Wanted& wanted) {
        const std::uint32_t shownAt = layout.attempt;
        const std::optional<MailLayoutAnswer> answer = layOutTrying(id, layout, wanted);
        if (answer) {
            if (layout.attempt != shownAt) layout.shown(layout.shownAs(*answer));
            return true;
        }
        if (!wanted()) {
            layout.attempt = shownAt;
            return false;
        }
        layout.shown(EmailHTMLLayout{0, false, true, shownAt});
        forget(id);
        return false;
    }

    // A band whose helper ended under it is asked for again of the next one, the layout laid out
    // there first, up to kBandHelpers helpers.
    QImage drawBand(std::uint64_t id, qreal top, qreal height, qreal pixelRatio, const std::atomic<bool>& cancelled) {
        const auto wanted = [this, &cancelled] { return !cancelled.load() && !closed.load(); };
        for (int asked = 0; asked < kBandHelpers && wanted(); ++asked) {
            const auto found = layouts.find(id);
            if (found == layouts.end() || height <= 0 || !helper.start()) return {};
            Layout& layout = found->second;
            if (layout.laidOutIn != helper.generation() && !layOutAgain(id, layout, wanted)) return {};
            const DrawBandRequest request{id, top, height, pixelRatio};
            auto answer = helper.step(Message::DrawBand, {bytesOf(request)}, kBandBudget, wanted);
            if (answer.outcome == Outcome::Answered) return bandOf(std::move(answer), layout.width, height, pixelRatio);
            if (!endedUnder(answer)) return {};
        }
        return {};
    }

    // The band a helper answered, unless it is not what was asked for.
    QImage bandOf(PreviewHelperProcess::Answer answer, double width, qreal height, qreal pixelRatio) {
        std::optional<QImage> image = decodeImage(std::move(answer.payload));
        if (!image || image->size() != bandImageSize(width, height, pixelRatio) ||
            image->devicePixelRatio() != pixelRatio) {
            helper.refuseAnswer();
            return {};
        }
        return std::move(*image);
    }

    void forget(std::uint64_t id) {
        const auto found = layouts.find(id);
        if (found == layouts.end()) return;
        if (found->second.laidOutIn == helper.generation()) helper.notify(Message::ForgetMail, id);
        layouts.erase(found);
        kept.fetch_sub(1);
    }

    void forgetAll() {
        while (!layouts.empty()) forget(layouts.begin()->first);
    }

    PreviewHelperProcess& helper;
    std::map<std::uint64_t, Layout> layouts;
    std::atomic<int> made{0};
    std::atomic<int> kept{0};
    // Set when the renderer goes: its steps still queued do nothing.
    std::atomic<bool> closed{false};
};

EmailHTMLRenderer::EmailHTMLRenderer(std::shared_ptr<PreviewHelperProcess> helper)
    : helper_(helper ? std::move(helper) : std::make_shared<PreviewHelperProcess>()),
      state_(std::make_shared<State>(*helper_)) {}

EmailHTMLRenderer::~EmailHTMLRenderer() {
    state_->closed = true;
    // A helper of its own goes with this renderer and drops this step with everything it held; a
    // shared one lets the layouts go here.
    helper_->post([state = state_] { state->forgetAll(); });
}

std::uint64_t EmailHTMLRenderer::nextLayoutId() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
}

int EmailHTMLRenderer::layoutsMade() const { return state_->made.load(); }
int EmailHTMLRenderer::layoutsKept() const { return state_->kept.load(); }

void EmailHTMLRenderer::post(std::function<void()> task) { helper_->post(std::move(task)); }

void EmailHTMLRenderer::layOut(std::uint64_t id, QString html, qreal width, std::shared_ptr<Ticket> ticket,
                               std::function<void(EmailHTMLLayout)> done, std::chrono::milliseconds budget) {
    helper_->post(ticket, [state = state_, id, html = std::move(html), width, ticket, done = std::move(done), budget] {
        if (state->closed) return;
        const auto wanted = [&] { return !ticket->cancelled.load() && !state->closed.load(); };
        State::Layout layout;
        layout.body = mailBodyBytes(html.toUtf8(), &layout.cutForSize);
        layout.width = std::max<double>(width, 1);
        layout.budget = budget;
        const std::optional<MailLayoutAnswer> answer = state->layOutTrying(id, layout, wanted);
        if (!wanted()) {
            if (answer) state->helper.notify(Message::ForgetMail, id);
            return;
        }
        if (!answer) return done(EmailHTMLLayout{0, false, true});
        const EmailHTMLLayout shown = layout.shownAs(*answer);
        layout.shown = std::move(done);
        auto& kept = state->layouts[id] = std::move(layout);
        state->made.fetch_add(1);
        state->kept.fetch_add(1);
        kept.shown(shown);
    });
}

void EmailHTMLRenderer::drawBand(std::uint64_t id, qreal top, qreal height, qreal pixelRatio,
                                 std::shared_ptr<Ticket> ticket, std::function<void(QImage)> done) {
    helper_->post(ticket, [state = state_, id, top, height, pixelRatio, ticket, done = std::move(done)] {
        if (state->closed) return;
        QImage image = state->drawBand(id, top, height, pixelRatio, ticket->cancelled);
        if (!ticket->cancelled.load() && !state->closed) done(std::move(image));
    });
}

void EmailHTMLRenderer::forget(std::uint64_t id) {
    helper_->post([state = state_, id] { state->forget(id); });
}

std::shared_ptr<EmailHTMLRenderer> emailHTMLRendererOf(QQmlEngine* engine) {
    if (!engine) return nullptr;
    // Only this function makes children of that name.
    auto* holder = static_cast<RendererHolder*>(
        engine->findChild<QObject*>(QLatin1String(RendererHolder::kName), Qt::FindDirectChildrenOnly));
    if (!holder) holder = new RendererHolder(engine, previewHelperOf(engine));
    return holder->renderer;
}

}  // namespace vantrel
