/*
 * Serves PDF page images to QML: an image id becomes a render job, and the job's callback, which
 * runs on the render thread, hands the image to the response that the engine waits on. The
 * response and its callback meet in a small shared block whose mutex guards the result and the
 * back pointer. The functions at the end tie one provider, and with it one renderer, to an engine.
 */
#include "app/preview/PdfPageImageProvider.h"

#include <QQmlEngine>
#include <QStringList>

namespace vantrel {

PdfPageImageProvider::PdfPageImageProvider(PdfRendererSettings settings, std::shared_ptr<PreviewHelperProcess> helper)
    : renderer_(std::make_shared<PdfRenderer>(std::move(settings), std::move(helper))) {}

QQuickImageResponse* PdfPageImageProvider::requestImageResponse(const QString& id, const QSize&) {
    auto* response = new PdfPageResponse();
    response->start(*renderer_, id);
    return response;
}

PdfPageResponse::PdfPageResponse() : shared_(std::make_shared<Shared>()) { shared_->response = this; }

PdfPageResponse::~PdfPageResponse() {
    // Flagged before the lock is taken, so a job still queued is skipped. A callback already
    // delivering holds the mutex, and destruction waits for it; a later one finds a null pointer.
    if (job_) job_->cancelled = true;
    std::lock_guard lock(shared_->mutex);
    shared_->response = nullptr;
}

void PdfPageResponse::start(PdfRenderer& renderer, const QString& id) {
    const QStringList parts = id.split(QLatin1Char('/'));
    bool pageOk = false;
    bool widthOk = false;
    // "abc/0/800" gives page 0 and width 800. "abc/x/800" leaves pageOk false, and "abc/0" has two
    // parts, so both flags stay false; either way the token becomes empty.
    const int page = parts.size() == 3 ? parts[1].toInt(&pageOk) : -1;
    const int width = parts.size() == 3 ? parts[2].toInt(&widthOk) : -1;
    // A malformed id still goes through the render thread, which finds no such page: the engine
    // only listens for `finished` once this call has returned.
    const QString token = pageOk && widthOk ? parts[0] : QString();
    std::weak_ptr<Shared> shared = shared_;
    job_ = renderer.render(token, page, width, [shared](QImage image) {
        if (const auto alive = shared.lock()) {
            std::lock_guard lock(alive->mutex);
            if (alive->response && !alive->finished) {
                alive->finished = true;
                alive->response->image_ = std::move(image);
                if (alive->response->image_.isNull()) alive->response->error_ = QStringLiteral("No such page to render");
                emit alive->response->finished();
            }
        }
    });
}

void PdfPageResponse::complete(QImage image, QString error) {
    {
        std::lock_guard lock(shared_->mutex);
        // Whichever of the render callback and a cancel sets the flag first wins, so `finished` is
        // emitted once and a late image is dropped.
        if (shared_->finished) return;
        shared_->finished = true;
        image_ = std::move(image);
        error_ = std::move(error);
    }
    emit finished();
}

void PdfPageResponse::cancel() {
    if (job_) job_->cancelled = true;
    // The engine still waits for `finished` to let go of a cancelled response.
    complete({}, QStringLiteral("Cancelled"));
}

QQuickTextureFactory* PdfPageResponse::textureFactory() const {
    std::lock_guard lock(shared_->mutex);
    return QQuickTextureFactory::textureFactoryForImage(image_);
}

QString PdfPageResponse::errorString() const {
    std::lock_guard lock(shared_->mutex);
    return error_;
}

void installPdfPageImageProvider(QQmlEngine& engine, PdfRendererSettings settings) {
    if (engine.imageProvider(QLatin1String(PdfPageImageProvider::kName))) return;
    // Must come before the settings are moved from below, since it reads their helper part.
    auto helper = previewHelperOf(&engine, settings.helper);
    engine.addImageProvider(QLatin1String(PdfPageImageProvider::kName),
                            new PdfPageImageProvider(std::move(settings), std::move(helper)));
}

std::shared_ptr<PdfRenderer> pdfRendererOf(QQmlEngine* engine) {
    if (!engine) return nullptr;
    installPdfPageImageProvider(*engine);
    // Null when the name is held by a provider of another type.
    auto* provider = dynamic_cast<PdfPageImageProvider*>(engine->imageProvider(QLatin1String(PdfPageImageProvider::kName)));
    return provider ? provider->renderer() : nullptr;
}

}  // namespace vantrel
