/*
 * Gives QML one stateless place to ask for captions, status lists and display rules. Fixed texts
 * and lists are read as properties, while answers that depend on a value are invokable methods
 * that take it as an argument. Results with several parts come back as maps, whose keys QML reads
 * by name.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace vantrel {

// The shared components' rules (ComponentRules), as the QML singleton `ComponentRules`.
class ComponentRulesSupport : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ComponentRules)
    QML_SINGLETON
    Q_PROPERTY(QString secureSettingCaption READ secureSettingCaption CONSTANT)
    Q_PROPERTY(QString plainSettingCaption READ plainSettingCaption CONSTANT)
    Q_PROPERTY(QString formRowCaption READ formRowCaption CONSTANT)
    Q_PROPERTY(QString toggleRowCaption READ toggleRowCaption CONSTANT)
    Q_PROPERTY(QStringList runStatuses READ runStatuses CONSTANT)
    Q_PROPERTY(QStringList folderSettingStatuses READ folderSettingStatuses CONSTANT)

public:
    using QObject::QObject;

    // The properties behind these getters are CONSTANT and have no notify signal, so a binding
    // does not follow a later change: each getter must keep returning the same value.
    QString secureSettingCaption() const;
    QString plainSettingCaption() const;
    QString formRowCaption() const;
    QString toggleRowCaption() const;
    QStringList runStatuses() const;
    QStringList folderSettingStatuses() const;

    // {prefix, number}
    Q_INVOKABLE QVariantMap statValueParts(const QString& value) const;
    Q_INVOKABLE int statsGridColumns(double width) const;
    // "success", "warning", "danger" or "muted"
    Q_INVOKABLE QString statusTone(const QString& status) const;
    Q_INVOKABLE bool settingStatusWarns(const QString& status) const;
    Q_INVOKABLE bool folderSettingStatusWarns(const QString& status) const;
    // {title, symbol, buttonSymbol, helpText, accessibleName}
    Q_INVOKABLE QVariantMap folderKind(const QString& kind) const;
    Q_INVOKABLE QString minutesText(double minutes) const;
    // Reachability comes in as an argument, so a QML binding that passes a changing property is
    // evaluated again with it.
    Q_INVOKABLE QString keyringSettingCaption(bool keyringReachable) const;
};

}  // namespace vantrel
