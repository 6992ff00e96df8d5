#pragma once

#include <QObject>

namespace vantrel {

// Tells the scheduler that the machine has resumed from sleep. The production source listens to
// logind (LogindWakeSource); tests emit woke() themselves.
class SystemWakeSource : public QObject {
    Q_OBJECT

public:
    explicit SystemWakeSource(QObject* parent = nullptr);
    ~SystemWakeSource() override;

signals:
    void woke();
};

}  // namespace vantrel
