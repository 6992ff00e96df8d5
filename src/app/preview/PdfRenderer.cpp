#include "app/preview/PdfRenderer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>

#include <QUuid>

#include "core/base/UniqueFd.h"

namespace vantrel {

using namespace previewhelper;

namespace {

// Numbers documents in the helper, whichever renderer opened them.
std::uint64_t nextDocumentId() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
}

}  // namespace

// What a renderer keeps; only the helper's thread reads or writes the documents.
struct PdfRenderer::State {
    struct Document {
        QByteArray bytes;
        std::uint64_t id = 0;
        // As the helper that holds it answered them: what its pages are drawn at.
        std::vector<QSizeF> pageSizes;
        // The helper that holds it opened; another has to open it again.
        std::uint64_t openedIn = 0;
        // Pages that ran out of time or memory, or crashed the helper: never tried again.
        std::set<int> refused;
    };

    State(PreviewHelperProcess& helper, PdfRendererSettings settings) : helper(helper), settings(std::move(settings)) {}

    // The page sizes the helper answered to opening `document`; nothing when it could not, or
    // answered beyond its bounds (the helper is then not believed and started again).
    std::optional<std::vector<QSizeF>> openInHelper(const Document& document, const PreviewHelperProcess::StillWanted& wanted) {
        const OpenPdfRequest request{document.id};
        const auto answer = helper.step(Message::OpenPdf,
                                        {bytesOf(request), std::string_view(document.bytes.constData(), document.bytes.size())},
                                        settings.openBudget, wanted);
        if (answer.outcome != PreviewHelperProcess::Outcome::Answered) return std::nullopt;
        auto sizes = decodePageSizes(std::string_view(answer.payload.constData(), static_cast<std::size_t>(answer.payload.size())));
        if (!sizes) helper.refuseAnswer();
        return sizes;
    }

    // Opens the document in the helper unless the running one holds it already.
    bool ensureOpen(Document& document, const PreviewHelperProcess::StillWanted& wanted) {
        if (!helper.start()) return false;
        if (document.openedIn == helper.generation()) return true;
        std::optional<std::vector<QSizeF>> sizes = openInHelper(document, wanted);
        if (!sizes) return false;
        // The same bytes have the same pages, in any helper.
        if (sizes->size() != document.pageSizes.size()) {
            helper.refuseAnswer();
            return false;
        }
        document.pageSizes = std::move(*sizes);
        document.openedIn = helper.generation();
        return true;
    }

    PdfOpening open(const std::filesystem::path& path) {
        PdfOpening opening;
        std::optional<QByteArray> bytes = readPreviewFile(path);
        if (!bytes) return opening;
        Document document;
        document.bytes = std::move(*bytes);
        document.id = nextDocumentId();
        std::optional<std::vector<QSizeF>> sizes = openInHelper(document, [this] { return !closed.load(); });
        if (!sizes) return opening;
        document.openedIn = helper.generation();
        document.pageSizes = *sizes;
        opening.pageSizes = std::move(*sizes);
        opening.token = QUuid::createUuid().toString(QUuid::WithoutBraces);
        documents.emplace(opening.token, std::move(document));
        return opening;
    }

    QImage render(const QString& token, int page, int pixelWidth, const std::atomic<bool>& cancelled) {
        const auto found = documents.find(token);
        if (found == documents.end() || page < 0 || static_cast<std::size_t>(page) >= found->second.pageSizes.size() ||
            pixelWidth <= 0)
            return {};
        Document& document = found->second;
        if (document.refused.contains(page)) return {};
        const auto wanted = [this, &cancelled] { return !cancelled.load() && !closed.load(); };
        if (!ensureOpen(document, wanted)) return {};

        const RenderPageRequest request{document.id, page, pixelWidth};
        auto answer = helper.step(Message::RenderPage, {bytesOf(request)}, settings.pageRenderBudget, wanted);
        using Outcome = PreviewHelperProcess::Outcome;
        if (answer.outcome == Outcome::Answered) {
            std::optional<QImage> image = decodeImage(std::move(answer.payload));
            if (image && isPageImageSize(image->size(), document.pageSizes[static_cast<std::size_t>(page)], pixelWidth)) {
                renderedPages.fetch_add(1);
                return std::move(*image);
            }
            // As though the page had brought the helper down: it is not asked for again.
            helper.refuseAnswer();
            document.refused.insert(page);
            return {};
        }
        // A page that simply has nothing to draw is asked again; one that ran out of time or
        // memory, or brought the helper down, would only do the same again.
        const bool costly = answer.outcome == Outcome::Failed ||
                            (answer.outcome == Outcome::Refused &&
                             (answer.refusal == Refusal::OutOfTime || answer.refusal == Refusal::OutOfMemory));
        if (costly) document.refused.insert(page);
        return {};
    }

    void close(const QString& token) {
        const auto found = documents.find(token);
        if (found == documents.end()) return;
        if (found->second.openedIn == helper.generation()) helper.notify(Message::ClosePdf, found->second.id);
        documents.erase(found);
    }

    void closeAll() {
        while (!documents.empty()) close(documents.begin()->first);
    }

    PreviewHelperProcess& helper;
    const PdfRendererSettings settings;
    std::map<QString, Document> documents;
    std::atomic<int> renderedPages{0};
    // Set when the renderer goes: its steps still queued do nothing.
    std::atomic<bool> closed{false};
};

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

PdfRenderer::PdfRenderer(std::chrono::milliseconds pageRenderBudget)
    : PdfRenderer([&] {
          PdfRendererSettings settings;
          settings.pageRenderBudget = pageRenderBudget;
          return settings;
      }()) {}

PdfRenderer::PdfRenderer(PdfRendererSettings settings, std::shared_ptr<PreviewHelperProcess> helper)
    : helper_(helper ? std::move(helper) : std::make_shared<PreviewHelperProcess>(settings.helper)),
      state_(std::make_shared<State>(*helper_, std::move(settings))) {}

PdfRenderer::~PdfRenderer() {
    state_->closed = true;
    // A helper of its own goes with this renderer and drops this step with everything it held; a
    // shared one lets the documents go here.
    helper_->post([state = state_] { state->closeAll(); });
}

void PdfRenderer::post(std::function<void()> task) { helper_->post(std::move(task)); }

int PdfRenderer::renderedPages() const { return state_->renderedPages.load(); }

void PdfRenderer::open(std::filesystem::path path, std::function<void(PdfOpening)> done) {
    helper_->post([state = state_, path = std::move(path), done = std::move(done)] {
        if (state->closed) return;
        PdfOpening opening = state->open(path);
        if (!state->closed) done(std::move(opening));
    });
}

void PdfRenderer::close(const QString& token) {
    helper_->post([state = state_, token] { state->close(token); });
}

std::shared_ptr<PdfRenderer::Job> PdfRenderer::render(const QString& token, int page, int pixelWidth,
                                                      std::function<void(QImage)> done) {
    auto job = std::make_shared<Job>();
    helper_->post(job, [state = state_, job, token, page, pixelWidth, done = std::move(done)] {
        if (state->closed) return;
        QImage image = state->render(token, page, pixelWidth, job->cancelled);
        if (!job->cancelled.load() && !state->closed) done(std::move(image));
    });
    return job;
}

}  // namespace vantrel
