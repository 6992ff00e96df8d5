#pragma once

#include <optional>
#include <string>

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "runtime/RunRecords.h"

namespace vantrel {

// The label of a live step's action: "Go to approval" while the run is running and the line is a
// waiting approval gate; never while filing, whatever the line says.
std::optional<std::string> rowActionLabel(RunStage stage, const LiveStep& step);

// The folder a completed run names, trimmed of white space and line breaks; none when it is
// absent or blank.
std::optional<QString> usableOutputFolder(const QVariant& outputFolder);

// The proposals table's count beside its title: "· <m> items" (the word stays plural).
QString approvalCountText(int total);
// The table's footer: how many ticked proposals approval files, and how many of their names filing
// would refuse.
QString approvalFooterText(int selected, int total, int namesToFix);

// The run page's rules, for QML. Stages travel as the store publishes them (`RunStage` values);
// steps as the store's step maps.
class RunPageRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // "running", "approval", "filing", "failed" or "complete"; "" for anything else.
    Q_INVOKABLE QString stageName(const QVariant& stage) const;
    // The label, or undefined for none.
    Q_INVOKABLE QVariant rowActionLabel(const QVariant& stage, const QVariantMap& step) const;
    // The trimmed folder, or "" when "Open folder" is not offered.
    Q_INVOKABLE QString usableOutputFolder(const QVariant& outputFolder) const;
    Q_INVOKABLE QString approvalCountText(int total) const { return vantrel::approvalCountText(total); }
    Q_INVOKABLE QString approvalFooterText(int selected, int total, int namesToFix) const {
        return vantrel::approvalFooterText(selected, total, namesToFix);
    }
};

}  // namespace vantrel
