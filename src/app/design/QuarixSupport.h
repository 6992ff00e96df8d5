#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vantrel {

// What the Quarix token singleton needs from C++: the glyph table and the face weights.
class QuarixSupport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString interTightFamily READ interTightFamily CONSTANT)
    Q_PROPERTY(QString interFamily READ interFamily CONSTANT)
    Q_PROPERTY(QString monoFamily READ monoFamily CONSTANT)
    Q_PROPERTY(QString iconFamily READ iconFamily CONSTANT)

public:
    using QObject::QObject;

    QString interTightFamily() const;
    QString interFamily() const;
    QString monoFamily() const;
    QString iconFamily() const;

    // The icon-font text for a system symbol name.
    Q_INVOKABLE QString glyph(const QString& symbolName) const;
    // The weight to set for text of `family` ("Inter", "Inter Tight", "JetBrains Mono") at `weight`.
    Q_INVOKABLE int faceWeight(const QString& family, int weight) const;
};

}  // namespace vantrel
