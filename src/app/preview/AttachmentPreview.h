#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace vantrel {

// The preview sheet's choices, for QML. An absent field of a proposal arrives as undefined (an
// invalid variant); a present one as text, empty or not.
class AttachmentPreview : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // "html", "text", or "" when the mail section is not shown.
    Q_INVOKABLE QString emailSection(const QVariant& html, const QVariant& text) const;
    // Whether the attachment area shows the PDF view: any present path, even an empty one (which
    // then shows an empty view); an absent path shows the "Can't preview attachment" panel.
    Q_INVOKABLE bool showsPdf(const QVariant& previewPath) const;
};

}  // namespace vantrel
