#pragma once

#include <memory>
#include <vector>

#include <QObject>
#include <QQmlParserStatus>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vantrel {

class PdfRenderer;

// The attachment file of one preview, opened once on the render thread of the engine's page image
// provider. Until it is open it has no pages; a file that is not a readable, unlocked PDF of at
// most 100 MB (or not a regular file at all), or that cannot be opened within its budget and
// memory cap, stays without pages, and no message is shown.
class PdfPreviewDocument : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY openingChanged)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY openingChanged)
    // Names the document in "image://vantrelpdf/<token>/<page>/<pixel width>"; "" without pages.
    Q_PROPERTY(QString token READ token NOTIFY openingChanged)

public:
    explicit PdfPreviewDocument(QObject* parent = nullptr);
    ~PdfPreviewDocument() override;

    const QString& path() const { return path_; }
    void setPath(const QString& path);
    bool loading() const { return loading_; }
    int pageCount() const { return static_cast<int>(pageSizes_.size()); }
    const QString& token() const { return token_; }

    // Height over width of a page (from 0), for laying pages out before they are drawn.
    Q_INVOKABLE qreal pageAspect(int page) const;

    void classBegin() override {}
    void componentComplete() override;

signals:
    void pathChanged();
    void openingChanged();

private:
    void open();
    void forget();

    QString path_;
    bool complete_ = false;
    bool loading_ = false;
    QString token_;
    std::vector<QSizeF> pageSizes_;
    unsigned generation_ = 0;
    std::shared_ptr<PdfRenderer> renderer_;
};

}  // namespace vantrel
