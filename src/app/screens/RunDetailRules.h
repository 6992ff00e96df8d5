#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace vantrel {

// The texts of the run detail sheet and the audit log page, as the QML singleton `RunDetailRules`.
class RunDetailRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The text a JSON block shows for a recorded JSON text: pretty when it can be, else as it
    // was; undefined stays undefined.
    Q_INVOKABLE QVariant displayJSON(const QVariant& text) const;
    // The well's text (900 characters and "…" at most) and its hover help.
    Q_INVOKABLE QString wellText(const QString& text) const;
    Q_INVOKABLE QString helpText(const QString& text) const;
    // "<n> steps" or "No data".
    Q_INVOKABLE QString countSubtitle(int count, const QString& noun) const;
    // "%.1fs" of a step's duration, "%.1f h" of whole minutes.
    Q_INVOKABLE QString seconds(double duration) const;
    Q_INVOKABLE QString hours(double minutes) const;
};

}  // namespace vantrel
