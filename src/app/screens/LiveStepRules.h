#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace vantrel {

// The rules of the live step rows, the flow chain and the info banner, for QML. Kinds and states
// are their lower-case names; colours are design token names the views look up in Quarix.
class LiveStepRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE QString stepIndex(const QString& title) const;
    Q_INVOKABLE QString strippedTitle(const QString& title) const;
    Q_INVOKABLE QString durationLabel(const QString& detail) const;

    // "Deterministic", "LLM" or "Human", and its colour token; an unknown kind reads as deterministic.
    Q_INVOKABLE QString kindWord(const QString& accent) const;
    Q_INVOKABLE QString kindColorToken(const QString& accent) const;
    // The colour token of a step state; an unknown state reads as pending.
    Q_INVOKABLE QString stateColorToken(const QString& state) const;

    // {word, colorToken} of an info banner given a tone name or a colour; an empty colorToken
    // means the banner shows the colour it was given.
    Q_INVOKABLE QVariantMap infoBannerTone(const QVariant& accent) const;
};

}  // namespace vantrel
