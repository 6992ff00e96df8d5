#pragma once

#include <QDBusConnection>

#include "dashboard/scheduling/SystemWakeSource.h"

namespace vantrel {

// Resumes as logind announces them: PrepareForSleep(false) from org.freedesktop.login1 on the
// system bus. Only the owner of that name is listened to, so no other peer on the bus can fake a
// wake. Without a bus, or without logind, the source stays silent.
class LogindWakeSource final : public SystemWakeSource {
    Q_OBJECT

public:
    // Listens on the system bus.
    explicit LogindWakeSource(QObject* parent = nullptr);
    // Listens on the given bus (tests run their own).
    explicit LogindWakeSource(const QDBusConnection& bus, QObject* parent = nullptr);
    ~LogindWakeSource() override;

    // True when the subscription is in place.
    bool isListening() const { return listening_; }

private slots:
    void prepareForSleep(bool start);

private:
    QDBusConnection bus_;
    bool listening_ = false;
};

}  // namespace vantrel
