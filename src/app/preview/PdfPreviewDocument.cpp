#include "app/preview/PdfPreviewDocument.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QQmlEngine>

#include "app/preview/PdfPageImageProvider.h"

namespace vantrel {

PdfPreviewDocument::PdfPreviewDocument(QObject* parent) : QObject(parent) {}

PdfPreviewDocument::~PdfPreviewDocument() { forget(); }

void PdfPreviewDocument::setPath(const QString& path) {
    if (path == path_) return;
    path_ = path;
    emit pathChanged();
    if (complete_) open();
}

void PdfPreviewDocument::componentComplete() {
    complete_ = true;
    open();
}

qreal PdfPreviewDocument::pageAspect(int page) const {
    if (page < 0 || page >= pageCount()) return 0;
    const QSizeF& size = pageSizes_[static_cast<std::size_t>(page)];
    // A page without a usable size is laid out as A4 until its image says otherwise.
    if (size.width() <= 0 || size.height() <= 0) return 297.0 / 210.0;
    return size.height() / size.width();
}

void PdfPreviewDocument::forget() {
    if (renderer_ && !token_.isEmpty()) renderer_->close(token_);
    token_.clear();
    pageSizes_.clear();
}

void PdfPreviewDocument::open() {
    forget();
    const unsigned generation = ++generation_;
    if (!renderer_) renderer_ = pdfRendererOf(qmlEngine(this));
    loading_ = renderer_ != nullptr;
    emit openingChanged();
    if (!renderer_) return;

    // The answer comes on the render thread; it is taken on the GUI thread, and only while this
    // object still waits for that opening.
    QPointer<PdfPreviewDocument> self(this);
    std::weak_ptr<PdfRenderer> renderer = renderer_;
    renderer_->open(QFile::encodeName(path_).toStdString(), [self, generation, renderer](PdfOpening opening) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, generation, renderer, opening] {
            if (!self || self->generation_ != generation) {
                if (const auto alive = renderer.lock(); alive && !opening.token.isEmpty()) alive->close(opening.token);
                return;
            }
            self->loading_ = false;
            self->token_ = opening.token;
            self->pageSizes_ = opening.pageSizes;
            emit self->openingChanged();
        }, Qt::QueuedConnection);
    });
}

}  // namespace vantrel
