#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace vantrel {

// The rules of dropping a file onto a workflow, for QML. A workflow is a map with the fields of a
// flow summary ("isRunnable", "folderSettings" …); settings are maps with a setting's fields.
class RuntimeInputRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The file URL a dropped item names, or undefined.
    Q_INVOKABLE QVariant fileURL(const QVariant& item) const;
    // The first dropped URL that names a file, or undefined.
    Q_INVOKABLE QVariant firstFileURL(const QList<QUrl>& urls) const;
    Q_INVOKABLE bool acceptsDrop(const QVariantMap& flow, bool hasDropHandler) const;
    Q_INVOKABLE QString bannerTitle(const QVariantList& settings) const;
    Q_INVOKABLE QString bannerDetail(const QVariantList& settings) const;
};

}  // namespace vantrel
