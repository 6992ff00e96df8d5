#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QString>

#include "app/previewhelper/PreviewHelperProtocol.h"
#include "app/preview/WorkerQueue.h"
#include "core/scripts/ChildProcess.h"

class QQmlEngine;

namespace vantrel {

struct PreviewHelperSettings {
    // The helper executable; empty for the one beside the running executable.
    std::filesystem::path executable;
    // The helper's address space: room for the largest page image twice over (Poppler's bitmap
    // and its copy), the documents and layouts it holds, and Poppler and Qt themselves.
    std::uint64_t memoryLimitBytes = 1024ULL * 1024 * 1024;
    // A step is charged the helper's processor time, so a busy machine never makes a page costly.
    // A helper that spends nothing and answers nothing is given up once a step has taken this
    // many times its budget on the wall clock, and never sooner than `wallBackstopFloor`.
    int wallBackstopFactor = 4;
    std::chrono::milliseconds wallBackstopFloor{30'000};
    // What a step given up by its caller may still spend of the helper's processor time before the
    // helper is killed for it, and how long it may still take on the wall clock: a helper that is
    // stopped, or waits half-way through an answer, spends no processor time at all.
    std::chrono::milliseconds cancelGrace{250};
    std::chrono::milliseconds cancelWallGrace{1000};
    // The font a mail's text is set in where it names none: the application's; empty for the
    // helper's own.
    QString font;
};

// The application's side of the preview helper (vantrel-preview-helper, see
// PreviewHelperProtocol.h): one long-lived process, started at once and again whenever the last
// one was killed, to which the steps of every preview go one at a time on one thread of ours.
//
// A step is charged the helper's own processor time: past its budget, or past the helper's
// memory cap, the step is refused and the helper is killed with everything it held; so is a
// helper that crashes, answers out of turn, says more than a step can answer, or answers beyond
// the bounds it keeps (PreviewHelperProtocol.h; the callers check what they decode, and call
// refuseAnswer). Whatever an earlier helper held is known by `generation`, and callers open it
// again on the next one.
//
// Nothing waits for a helper to start: the first step that needs it waits for it to say it is
// ready within that step's own budget of processor time (never less than a second), before the
// step itself is charged. On the wall clock it waits as for any answer, wallBackstopFactor times
// that budget and never less than wallBackstopFloor: on a busy machine a helper may take many
// seconds to start while it spends little. A helper that does not say so by then is given up, the
// step finds no helper, and the next step starts another.
class PreviewHelperProcess {
public:
    using Ticket = WorkerQueue::Ticket;

    enum class Outcome {
        Answered,     // `kind` and `payload` hold the answer
        Refused,      // the helper said no: `refusal` says why
        Cancelled,    // the caller gave the step up
        Failed,       // the step overran or the helper ended; it has been killed
        Unavailable,  // there is no helper to ask (it cannot be started)
    };
    struct Answer {
        Outcome outcome = Outcome::Unavailable;
        previewhelper::Message kind{};
        QByteArray payload;
        previewhelper::Refusal refusal{};
        // For Failed: whether the step spent its processor time, or the helper ended under it
        // (its memory cap, say), rather than standing still past the wall clock or answering
        // beyond what it could.
        bool overran = false;
        // For Failed: whether the helper ended under the step (killed, or past its memory cap)
        // rather than spending the step's processor time.
        bool ended = false;
    };

    // Whether a step is still wanted; checked while it runs.
    using StillWanted = std::function<bool()>;

    explicit PreviewHelperProcess(PreviewHelperSettings settings = {});
    // Kills the helper; a step under way is given up, and everything still queued is dropped.
    ~PreviewHelperProcess();
    PreviewHelperProcess(const PreviewHelperProcess&) = delete;
    PreviewHelperProcess& operator=(const PreviewHelperProcess&) = delete;

    // Runs `task` on the helper's thread after everything posted before it. Only such tasks may
    // call step, notify and generation.
    void post(std::function<void()> task);
    // The same, skipped when `ticket` is cancelled by the time the task would start.
    void post(std::shared_ptr<const Ticket> ticket, std::function<void()> task);

    // Sends the request `kind` made of `parts` (after the step's own header) and waits for its
    // answer, starting a helper first when none runs. `wanted`, when given, is asked while the
    // step runs; once it says no the helper is asked to stop the step, and killed if it spends
    // more than the cancel grace before it does.
    Answer step(previewhelper::Message kind, std::initializer_list<std::string_view> parts,
                std::chrono::milliseconds budget, const StillWanted& wanted = {});
    // Sends a request that has no answer about `item`; nothing when no helper runs, since what
    // it would let go went with the last one.
    void notify(previewhelper::Message kind, std::uint64_t item);
    // For the caller of a step whose answer lies beyond what the helper could have answered to
    // that request: a helper that says such things is not to be believed about anything else, so
    // it is killed with all it holds, as when a step overruns, and the next step starts a fresh one.
    void refuseAnswer();
    // Starts a helper unless one runs (one that has ended is replaced), without waiting for it to
    // be ready; false when none could be started. Callers start it before they look at
    // `generation`, so that what a helper that ended held is known to be gone.
    bool start();
    // Changes whenever a helper starts; 0 before the first.
    std::uint64_t generation() const { return generation_; }

    // Helpers started so far, and the one running now (0 when none), for tests.
    int helpersStarted() const { return started_.load(); }
    pid_t helperPid() const { return pid_.load(); }

    // The helper beside the running executable.
    static std::filesystem::path defaultExecutable();

private:
    struct Exchange;

    // Why an exchange ended without its answer.
    enum class Ending { Cancelled, OverBudget, HelperEnded, StoodStill, Misbehaved };

    void kill();
    // Kills the helper and has a fresh one started before the next step.
    void restart();
    // Reaps a helper that ended while nothing was asked of it (it crashed, was killed for its
    // memory, or never got as far as saying it was ready), rather than leaving it a zombie until
    // the next step, which starts another. Whether a helper is still running.
    bool reapIfEnded();
    // Whether the helper started last is ready, waiting for it to say so within `budget`; when it
    // is not, `answer` says why, and a helper that was given up has been killed.
    bool awaitReady(std::chrono::milliseconds budget, const StillWanted& wanted, Answer& answer);
    // Writes `request` and reads one whole answer to step `step` (0: the helper's word that it is
    // ready) of at most `maxAnswer` bytes, within the step's budget; nothing, and `ending` says
    // why, when the helper ended, overran, stood still, was given up or answered out of shape or
    // out of turn. Waiting for a helper to be ready is given up without a word to it: it is left to
    // start for the next step.
    std::optional<std::pair<previewhelper::Message, QByteArray>> exchange(std::vector<std::string_view> request,
                                                                           std::uint64_t step,
                                                                           std::chrono::milliseconds budget,
                                                                           std::size_t maxAnswer,
                                                                           const StillWanted& wanted, Ending& ending);

    const PreviewHelperSettings settings_;
    const ChildEnvironment environment_;
    // Only the helper's thread reads or writes these.
    std::optional<PipedChild> child_;
    std::uint64_t generation_ = 0;
    std::uint64_t nextStep_ = 1;
    // Whether the helper running now has said it is ready.
    bool ready_ = false;
    bool unavailableWarned_ = false;

    std::atomic<int> started_{0};
    std::atomic<pid_t> pid_{0};
    // Set on destruction: the step under way is given up rather than waited for.
    std::atomic<bool> closing_{false};
    // Last, so that its thread starts after the rest is made and ends before the rest goes. While
    // it idles, it looks after the helper's end every kReapInterval.
    static constexpr std::chrono::milliseconds kReapInterval{1000};
    WorkerQueue queue_{QStringLiteral("Preview helper"), kReapInterval, [this] { return reapIfEnded(); }};
};

// The preview helper of `engine`, made (and started) on first use with `settings` and ended with
// the engine; null without one. Mail text that names no font is set in the application's.
std::shared_ptr<PreviewHelperProcess> previewHelperOf(QQmlEngine* engine, const PreviewHelperSettings& settings = {});

}  // namespace vantrel
