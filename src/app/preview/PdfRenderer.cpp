#include "app/preview/PdfRenderer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stop_token>
#include <thread>

#include <QUuid>
#include <QtDebug>

#include "core/base/UniqueFd.h"

namespace vantrel {

namespace {

// How often a step under way looks whether its request was cancelled.
constexpr std::chrono::milliseconds kCancelPollInterval{20};

// Requests a stop on `source` once either flag is set, until it goes out of scope. The flags are
// plain atomics that their owners set from any thread, so they are looked at, not waited on.
class CancelWatch {
public:
    CancelWatch(std::stop_source& source, const std::atomic<bool>* first, const std::atomic<bool>& second)
        : thread_([&source, first, &second](std::stop_token ended) {
              std::mutex mutex;
              std::condition_variable_any wake;
              std::unique_lock lock(mutex);
              const auto cancelled = [&] { return (first && first->load()) || second.load(); };
              while (!ended.stop_requested()) {
                  if (wake.wait_for(lock, ended, kCancelPollInterval, cancelled)) {
                      source.request_stop();
                      return;
                  }
              }
          }) {}

private:
    std::jthread thread_;
};

// Processor time for a step: its whole wall-clock allowance, rounded up, and a second more. The
// deadline stops a step first; this stops a helper whose application has gone.
std::chrono::seconds processorTimeFor(std::chrono::milliseconds wall) {
    return std::chrono::ceil<std::chrono::seconds>(wall) + std::chrono::seconds(1);
}

}  // namespace

std::optional<QByteArray> readPreviewFile(const std::filesystem::path& path, std::int64_t maxBytes) {
    if (path.empty()) return std::nullopt;
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > maxBytes) return std::nullopt;

    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(status.st_size));
    char buffer[64 * 1024];
    while (true) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        // The file may have grown since fstat.
        if (bytes.size() + count > maxBytes) return std::nullopt;
        bytes.append(buffer, count);
    }
    return bytes;
}

std::filesystem::path PdfRenderer::defaultHelper() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return executable.parent_path() / pdfworker::kExecutableName;
}

PdfRenderer::PdfRenderer(std::chrono::milliseconds pageRenderBudget)
    : PdfRenderer([&] {
          PdfRendererSettings settings;
          settings.pageRenderBudget = pageRenderBudget;
          return settings;
      }()) {}

PdfRenderer::PdfRenderer(PdfRendererSettings settings)
    : settings_([&] {
          if (settings.helper.empty()) settings.helper = defaultHelper();
          return std::move(settings);
      }()),
      environment_(ChildProcess::currentEnvironment()) {}

// A step under way is stopped, and the documents are let go on the render thread after it.
PdfRenderer::~PdfRenderer() {
    closing_ = true;
    queue_.stop([this] { documents_.clear(); });
}

void PdfRenderer::post(std::function<void()> task) { queue_.post(std::move(task)); }

std::optional<ChildProcessResult> PdfRenderer::runHelper(std::vector<std::string> arguments, const QByteArray& pdf,
                                                         std::chrono::milliseconds budget, std::size_t maxAnswer,
                                                         const std::atomic<bool>* cancelled) {
    ChildProcessOptions options;
    options.executable = settings_.helper;
    options.arguments = std::move(arguments);
    options.environment = environment_;
    // Poppler's complaints about broken files are of no use to anyone here.
    options.standardError = ChildOutput::discard();
    options.terminateGrace = std::chrono::milliseconds(0);
    options.drainAfterExit = std::chrono::milliseconds(100);
    options.maxCapturedBytes = maxAnswer;
    const std::chrono::milliseconds wall = budget + settings_.startAllowance;
    options.resourceLimits.addressSpaceBytes = settings_.memoryLimitBytes;
    options.resourceLimits.processorTime = processorTimeFor(wall);

    std::stop_source stop;
    const CancelWatch watch(stop, cancelled, closing_);
    try {
        return ChildProcess::run(options, std::string_view(pdf.constData(), static_cast<std::size_t>(pdf.size())),
                                 ChildProcess::Clock::now() + wall, stop.get_token());
    } catch (const std::exception& error) {
        qWarning("The PDF preview could not start its helper: %s", error.what());
        return std::nullopt;
    }
}

void PdfRenderer::open(std::filesystem::path path, std::function<void(PdfOpening)> done) {
    post([this, path = std::move(path), done = std::move(done)] {
        PdfOpening opening;
        if (auto bytes = readPreviewFile(path)) {
            const auto result = runHelper({"open"}, *bytes, settings_.openBudget, pdfworker::maxPageSizesAnswer(), nullptr);
            if (result && result->status.succeeded() && !result->outputLimitExceeded) {
                if (auto sizes = pdfworker::decodePageSizes(result->standardOutput); sizes && !sizes->empty()) {
                    opening.pageSizes = std::move(*sizes);
                    opening.token = QUuid::createUuid().toString(QUuid::WithoutBraces);
                    documents_.emplace(opening.token, Document{std::move(*bytes), static_cast<int>(opening.pageSizes.size()), {}});
                }
            }
        }
        done(std::move(opening));
    });
}

void PdfRenderer::close(const QString& token) {
    post([this, token] { documents_.erase(token); });
}

std::shared_ptr<PdfRenderer::Job> PdfRenderer::render(const QString& token, int page, int pixelWidth,
                                                      std::function<void(QImage)> done) {
    auto job = std::make_shared<Job>();
    queue_.post(job, [this, job, token, page, pixelWidth, done = std::move(done)] {
        QImage image = renderPage(token, page, pixelWidth, job->cancelled);
        if (!job->cancelled.load()) done(std::move(image));
    });
    return job;
}

QImage PdfRenderer::renderPage(const QString& token, int page, int pixelWidth, const std::atomic<bool>& cancelled) {
    const auto found = documents_.find(token);
    if (found == documents_.end() || page < 0 || page >= found->second.pageCount || pixelWidth <= 0) return {};
    Document& document = found->second;
    if (document.refused.contains(page)) return {};

    const auto result = runHelper({"render", std::to_string(page), std::to_string(pixelWidth),
                                   std::to_string(settings_.pageRenderBudget.count())},
                                  document.bytes, settings_.pageRenderBudget, pdfworker::maxPageImageAnswer(), &cancelled);
    if (!result || result->cancelled) return {};
    if (result->status.succeeded() && !result->outputLimitExceeded) {
        if (std::optional<QImage> image = pdfworker::decodePageImage(result->standardOutput)) {
            renderedPages_.fetch_add(1);
            return std::move(*image);
        }
    }
    // A page that simply has nothing to draw is asked again; one that ran out of time or memory,
    // or brought the helper down, would only do the same again.
    if (result->status != ChildExitStatus::exited(pdfworker::NotRenderable) &&
        result->status != ChildExitStatus::exited(pdfworker::NotADocument))
        document.refused.insert(page);
    return {};
}

}  // namespace vantrel
