#pragma once

#include <memory>
#include <mutex>

#include <QImage>
#include <QQuickAsyncImageProvider>
#include <QQuickImageResponse>

#include "app/preview/PdfRenderer.h"

class QQmlEngine;

namespace vantrel {

// "image://vantrelpdf/<token>/<page>/<pixel width>": one page of an opened preview, rendered on the
// PdfRenderer's thread. The engine cancels the request of a page that has scrolled away; a
// cancelled request that has not started is never rendered.
class PdfPageImageProvider final : public QQuickAsyncImageProvider {
public:
    static constexpr const char* kName = "vantrelpdf";

    // Renders with a helper of its own unless given one to share.
    explicit PdfPageImageProvider(PdfRendererSettings settings = {}, std::shared_ptr<PreviewHelperProcess> helper = nullptr);

    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;
    const std::shared_ptr<PdfRenderer>& renderer() const { return renderer_; }

private:
    std::shared_ptr<PdfRenderer> renderer_;
};

// One page request. The render thread hands its image over under a lock that the response's
// destructor also takes, so it never reaches a deleted response.
class PdfPageResponse final : public QQuickImageResponse {
    Q_OBJECT

public:
    PdfPageResponse();
    ~PdfPageResponse() override;

    QQuickTextureFactory* textureFactory() const override;
    QString errorString() const override;
    void cancel() override;

    // Starts the request on `renderer`, or fails it at once for a malformed id.
    void start(PdfRenderer& renderer, const QString& id);

private:
    struct Shared {
        std::mutex mutex;
        PdfPageResponse* response = nullptr;
        bool finished = false;
    };
    void complete(QImage image, QString error);

    std::shared_ptr<Shared> shared_;
    std::shared_ptr<PdfRenderer::Job> job_;
    QImage image_;
    QString error_;
};

// Adds the provider to `engine` (which owns it) unless it has one. It renders with the engine's
// preview helper (see previewHelperOf).
void installPdfPageImageProvider(QQmlEngine& engine, PdfRendererSettings settings = {});
// The renderer behind the engine's provider, installed first when missing; null without an engine.
std::shared_ptr<PdfRenderer> pdfRendererOf(QQmlEngine* engine);

}  // namespace vantrel
