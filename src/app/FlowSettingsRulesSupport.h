#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace vantrel {

// The settings tab's and the step sheet's rules (FlowSettingsRules), as the QML singleton
// `FlowSettingsRules`, over the maps the store publishes.
class FlowSettingsRulesSupport : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(FlowSettingsRules)
    QML_SINGLETON

public:
    using QObject::QObject;

    // [label, value] pairs of the workflow's "Basics" card.
    Q_INVOKABLE QVariantList basicsRows(const QVariantMap& flow) const;
    Q_INVOKABLE QString scheduleStatus(const QVariantMap& schedule) const;
    // {label, value} maps of the step's meta cards.
    Q_INVOKABLE QVariantList stepMetaCards(const QVariantMap& step) const;
    Q_INVOKABLE QString itemCountText(int count) const;
    Q_INVOKABLE QString emptySectionText(const QString& title) const;
    // Where the folder picker opens for a stored path: "~" stands for the home folder.
    Q_INVOKABLE QString folderPickerStart(const QString& path) const;
    // The bookmark stored with a folder chosen in the picker; "" for an empty path.
    Q_INVOKABLE QString folderBookmark(const QString& path) const;
};

}  // namespace vantrel
