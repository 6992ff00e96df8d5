#include "app/preview/PreviewHelperProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <vector>

#include <QFont>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QtDebug>

namespace vantrel {

using namespace previewhelper;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// How often a step under way looks at the helper's processor time and at its caller.
constexpr milliseconds kStepPollInterval{20};
// The least processor time a helper is given to start (Qt and the fonts take a few tens of
// milliseconds), whatever the budget of the step that waits for it: a step of a smaller budget
// could otherwise never be served by a fresh helper.
constexpr milliseconds kLeastStartBudget{1000};
// Pipes this large take a page image in a few writes rather than hundreds.
constexpr int kPipeBytes = 1024 * 1024;

// Processor time used by one process, read through its clock; the wall clock where the system
// gives no such clock.
class ProcessorClock {
public:
    explicit ProcessorClock(pid_t pid) { usable_ = ::clock_getcpuclockid(pid, &clock_) == 0 && read(); }

    milliseconds used() {
        if (!usable_ || !read()) return std::chrono::duration_cast<milliseconds>(Clock::now() - wallStart_);
        return std::chrono::duration_cast<milliseconds>(now_ - start_);
    }

private:
    bool read() {
        timespec value{};
        if (::clock_gettime(clock_, &value) != 0) return false;
        now_ = std::chrono::seconds(value.tv_sec) + std::chrono::nanoseconds(value.tv_nsec);
        if (!started_) {
            start_ = now_;
            started_ = true;
        }
        return true;
    }

    clockid_t clock_{};
    bool usable_ = false;
    bool started_ = false;
    std::chrono::nanoseconds start_{0};
    std::chrono::nanoseconds now_{0};
    Clock::time_point wallStart_ = Clock::now();
};

Message expectedAnswer(Message request) {
    switch (request) {
    case Message::OpenPdf: return Message::PageSizes;
    case Message::RenderPage:
    case Message::DrawBand: return Message::Image;
    case Message::LayOutMail: return Message::MailLayout;
    default: return Message::Refused;
    }
}

// Keeps the engine's helper alive as long as the engine.
class HelperHolder final : public QObject {
public:
    static constexpr const char* kName = "vantrelPreviewHelper";
    HelperHolder(QObject* parent, const PreviewHelperSettings& settings)
        : QObject(parent), helper(std::make_shared<PreviewHelperProcess>(settings)) {
        setObjectName(QLatin1String(kName));
    }
    std::shared_ptr<PreviewHelperProcess> helper;
};

}  // namespace

// One step's bytes in flight: what is left to write, and the answer as it comes in.
struct PreviewHelperProcess::Exchange {
    std::vector<std::string_view> request;
    std::size_t piece = 0;
    std::size_t offset = 0;
    FrameHeader header;
    std::size_t headerRead = 0;
    // Not filled before it is read into: a page image is megabytes.
    QByteArray payload;
    std::size_t payloadRead = 0;
    std::size_t maxAnswer = 0;
    // The step the answer must name.
    std::uint64_t step = 0;
    // Set when the answer came out of shape or out of turn, rather than not at all.
    bool misbehaved = false;

    bool written() const { return piece == request.size(); }
    bool complete() const { return headerRead == sizeof header && payloadRead == static_cast<std::size_t>(payload.size()); }

    // Writes what the pipe takes; false once the helper stopped reading.
    bool write(int fd) {
        while (!written()) {
            const std::string_view rest = request[piece].substr(offset);
            if (rest.empty()) {
                ++piece;
                offset = 0;
                continue;
            }
            const ssize_t sent = ::write(fd, rest.data(), rest.size());
            if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            offset += static_cast<std::size_t>(sent);
        }
        return true;
    }

    // Reads what has come; false once the helper ended or said something out of shape or out of
    // turn.
    bool read(int fd) {
        while (!complete()) {
            char* into;
            std::size_t wanted;
            if (headerRead < sizeof header) {
                into = reinterpret_cast<char*>(&header) + headerRead;
                wanted = sizeof header - headerRead;
            } else {
                into = payload.data() + payloadRead;
                wanted = static_cast<std::size_t>(payload.size()) - payloadRead;
            }
            const ssize_t count = ::read(fd, into, wanted);
            if (count == 0) return false;
            if (count < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            if (headerRead < sizeof header) {
                headerRead += static_cast<std::size_t>(count);
                if (headerRead == sizeof header) {
                    misbehaved = header.magic != kFrameMagic || header.size > maxAnswer || header.step != step;
                    if (misbehaved) return false;
                    payload = QByteArray(static_cast<qsizetype>(header.size), Qt::Uninitialized);
                }
            } else {
                payloadRead += static_cast<std::size_t>(count);
            }
        }
        return true;
    }
};

std::filesystem::path PreviewHelperProcess::defaultExecutable() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return executable.parent_path() / kExecutableName;
}

PreviewHelperProcess::PreviewHelperProcess(PreviewHelperSettings settings)
    : settings_([&] {
          if (settings.executable.empty()) settings.executable = defaultExecutable();
          return std::move(settings);
      }()),
      environment_(ChildProcess::currentEnvironment()) {
    // Started ahead, so that the first preview does not wait for it.
    post([this] { start(); });
}

PreviewHelperProcess::~PreviewHelperProcess() {
    closing_ = true;
    queue_.stop([this] { kill(); });
}

void PreviewHelperProcess::post(std::function<void()> task) { queue_.post(std::move(task)); }

void PreviewHelperProcess::post(std::shared_ptr<const Ticket> ticket, std::function<void()> task) {
    queue_.post(std::move(ticket), std::move(task));
}

bool PreviewHelperProcess::start() {
    if (child_) {
        if (!child_->process.tryWait()) return true;
        kill();
    }
    if (closing_) return false;
    ChildProcessOptions options;
    options.executable = settings_.executable;
    options.arguments = {"--parent=" + std::to_string(::getpid())};
    if (!settings_.font.isEmpty()) options.arguments.push_back("--font=" + settings_.font.toStdString());
    options.environment = environment_;
    // Poppler's and Qt's complaints about broken documents are of no use to anyone here.
    options.standardError = ChildOutput::discard();
    options.terminateGrace = milliseconds(0);
    options.resourceLimits.addressSpaceBytes = settings_.memoryLimitBytes;
    try {
        child_.emplace(ChildProcess::startPiped(options));
    } catch (const std::exception& error) {
        if (!std::exchange(unavailableWarned_, true))
            qWarning("The preview could not start its helper %s: %s", settings_.executable.c_str(), error.what());
        return false;
    }
    ::fcntl(child_->input.get(), F_SETPIPE_SZ, kPipeBytes);
    ::fcntl(child_->output.get(), F_SETPIPE_SZ, kPipeBytes);
    ++generation_;
    started_.fetch_add(1);
    pid_ = child_->process.pid();
    ready_ = false;
    return true;
}

bool PreviewHelperProcess::awaitReady(milliseconds budget, const StillWanted& wanted, Answer& answer) {
    if (ready_) return true;
    Ending ending{};
    const auto said = exchange({}, 0, std::max(budget, kLeastStartBudget), 0, wanted, ending);
    if (said && said->first == Message::Ready) {
        ready_ = true;
        unavailableWarned_ = false;
        return true;
    }
    if (!said && ending == Ending::Cancelled) {
        answer.outcome = Outcome::Cancelled;
        return false;
    }
    if (!closing_ && !std::exchange(unavailableWarned_, true))
        qWarning("The preview helper %s did not start", settings_.executable.c_str());
    restart();
    return false;
}

void PreviewHelperProcess::restart() {
    kill();
    if (!closing_) post([this] { start(); });
}

void PreviewHelperProcess::refuseAnswer() {
    if (!closing_) qWarning("The preview helper answered beyond its bounds; it is started again");
    restart();
}

bool PreviewHelperProcess::reapIfEnded() {
    if (child_ && child_->process.tryWait()) kill();
    return child_.has_value();
}

void PreviewHelperProcess::kill() {
    if (!child_) return;
    child_->process.terminate();
    child_.reset();
    pid_ = 0;
}

std::optional<std::pair<Message, QByteArray>> PreviewHelperProcess::exchange(std::vector<std::string_view> request,
                                                                             std::uint64_t step, milliseconds budget,
                                                                             std::size_t maxAnswer,
                                                                             const StillWanted& wanted, Ending& ending) {
    Exchange exchange;
    exchange.request = std::move(request);
    exchange.maxAnswer = maxAnswer;
    exchange.step = step;
    const pid_t pid = child_->process.pid();
    ProcessorClock processor(pid);
    const auto wallLimit = Clock::now() + std::max(settings_.wallBackstopFloor, budget * settings_.wallBackstopFactor);
    // Once the caller gives the step up: how much more it may spend, and until when it may take
    // it, before the helper is killed.
    std::optional<milliseconds> cancelLimit;
    Clock::time_point cancelDeadline;
    const auto end = [&ending](Ending why) {
        ending = why;
        return std::nullopt;
    };

    while (true) {
        pollfd fds[2];
        nfds_t count = 0;
        fds[count++] = {child_->output.get(), POLLIN, 0};
        if (!exchange.written()) fds[count++] = {child_->input.get(), POLLOUT, 0};
        const int ready = ::poll(fds, count, static_cast<int>(kStepPollInterval.count()));
        if (ready < 0 && errno != EINTR) return end(Ending::HelperEnded);
        if (ready > 0) {
            if (count > 1 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) && !exchange.write(child_->input.get()))
                return end(Ending::HelperEnded);
            if ((fds[0].revents & (POLLIN | POLLERR | POLLHUP)) && !exchange.read(child_->output.get()))
                return end(exchange.misbehaved ? Ending::Misbehaved : Ending::HelperEnded);
            if (exchange.complete()) {
                // An answer that comes before the whole request was taken is out of turn.
                if (!exchange.written()) return end(Ending::Misbehaved);
                return std::make_pair(exchange.header.kind, std::move(exchange.payload));
            }
        }
        if (closing_) return end(Ending::Cancelled);
        const milliseconds used = processor.used();
        const bool spent = used > budget;
        const bool stoodStill = Clock::now() > wallLimit;
        // A helper that has not said it is ready may not listen for the signal yet: the wait is
        // given up without one, and the helper left to start for the next step, unless part of
        // its word has come, which the next step could not read whole.
        if (step == 0 && wanted && !wanted() && exchange.headerRead == 0) return end(Ending::Cancelled);
        if (step != 0 && !cancelLimit && wanted && !wanted()) {
            // The step's number rides on the signal, so that one that comes late stops nothing else.
            sigval value{};
            value.sival_ptr = reinterpret_cast<void*>(static_cast<std::uintptr_t>(step));
            ::sigqueue(pid, SIGUSR1, value);
            cancelLimit = used + settings_.cancelGrace;
            cancelDeadline = Clock::now() + settings_.cancelWallGrace;
        }
        if (cancelLimit && (spent || stoodStill || used > *cancelLimit || Clock::now() > cancelDeadline))
            return end(Ending::Cancelled);
        if (spent) return end(Ending::OverBudget);
        if (stoodStill) return end(Ending::StoodStill);
    }
}

PreviewHelperProcess::Answer PreviewHelperProcess::step(Message kind, std::initializer_list<std::string_view> parts,
                                                        milliseconds budget, const StillWanted& wanted) {
    Answer answer;
    if (!start() || !awaitReady(budget, wanted, answer)) return answer;
    const std::uint64_t number = nextStep_++;
    const StepHeader header{std::chrono::duration_cast<std::chrono::microseconds>(std::max(budget, milliseconds(1))).count()};
    FrameHeader frame;
    frame.kind = kind;
    frame.step = number;
    frame.size = sizeof header;
    for (const std::string_view part : parts) frame.size += part.size();
    std::vector<std::string_view> request{bytesOf(frame), bytesOf(header)};
    request.insert(request.end(), parts.begin(), parts.end());

    Ending ending{};
    auto received = exchange(std::move(request), number, budget, maxAnswerSize(kind), wanted, ending);
    const auto failed = [&](Outcome outcome) {
        // The next step finds a fresh helper waiting.
        restart();
        answer.outcome = outcome;
        return answer;
    };
    if (!received) {
        answer.overran = ending == Ending::OverBudget || ending == Ending::HelperEnded;
        answer.ended = ending == Ending::HelperEnded;
        return failed(ending == Ending::Cancelled ? Outcome::Cancelled : Outcome::Failed);
    }
    auto& [answered, payload] = *received;
    if (answered == Message::Refused) {
        const auto refused = decodeRefusal(std::string_view(payload.constData(), static_cast<std::size_t>(payload.size())));
        if (!refused) return failed(Outcome::Failed);
        answer.refusal = *refused;
        answer.outcome = *refused == Refusal::Cancelled ? Outcome::Cancelled : Outcome::Refused;
        // What ran out of time or memory may have left the helper in no state to go on.
        if (*refused == Refusal::OutOfTime || *refused == Refusal::OutOfMemory) restart();
        return answer;
    }
    if (answered != expectedAnswer(kind)) return failed(Outcome::Failed);
    answer.outcome = Outcome::Answered;
    answer.kind = answered;
    answer.payload = std::move(payload);
    return answer;
}

void PreviewHelperProcess::notify(Message kind, std::uint64_t item) {
    if (!child_ || child_->process.tryWait()) return;
    const ItemRequest request{item};
    FrameHeader frame;
    frame.kind = kind;
    frame.size = sizeof request;
    Exchange writing;
    writing.request = {bytesOf(frame), bytesOf(request)};
    // A few bytes: the pipe takes them at once unless the helper is stuck, and then the stream is
    // lost with it.
    if (!writing.write(child_->input.get()) || !writing.written()) restart();
}

std::shared_ptr<PreviewHelperProcess> previewHelperOf(QQmlEngine* engine, const PreviewHelperSettings& settings) {
    if (!engine) return nullptr;
    // Only this function makes children of that name.
    auto* holder = static_cast<HelperHolder*>(
        engine->findChild<QObject*>(QLatin1String(HelperHolder::kName), Qt::FindDirectChildrenOnly));
    if (!holder) {
        PreviewHelperSettings withFont = settings;
        if (withFont.font.isEmpty() && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            withFont.font = QGuiApplication::font().toString();
        holder = new HelperHolder(engine, withFont);
    }
    return holder->helper;
}

}  // namespace vantrel
