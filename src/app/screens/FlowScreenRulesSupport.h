#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace vantrel {

// The flow screens' rules (FlowScreenRules), as the QML singleton `FlowScreenRules`.
class FlowScreenRulesSupport : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(FlowScreenRules)
    QML_SINGLETON
    Q_PROPERTY(QString packageExtension READ packageExtension CONSTANT)
    Q_PROPERTY(int recentActivityLimit READ recentActivityLimit CONSTANT)
    Q_PROPERTY(int overviewRecentRunLimit READ overviewRecentRunLimit CONSTANT)

public:
    using QObject::QObject;

    QString packageExtension() const;
    int recentActivityLimit() const;
    int overviewRecentRunLimit() const;

    // The package to install from what the importer chose: the first location as a file URL, or
    // undefined for none.
    Q_INVOKABLE QVariant packageToInstall(const QStringList& chosen) const;
    Q_INVOKABLE int shownRowCount(int count, int limit) const;
    Q_INVOKABLE bool showsDividerAfter(const QStringList& ids, int index) const;
    Q_INVOKABLE bool canMoveUp(int position) const;
    Q_INVOKABLE bool canMoveDown(int position, int count) const;
    // The trimmed name, or undefined when it is blank.
    Q_INVOKABLE QVariant newFolderName(const QString& typed) const;
    // "" when no badge shows.
    Q_INVOKABLE QString networkBadgeLabel(bool requiresNetwork, double networkStepCount) const;
    Q_INVOKABLE QString flowMetaLine(const QString& id, const QString& version, const QString& status) const;
};

}  // namespace vantrel
