#include "dashboard/scheduling/LogindWakeSource.h"

#include <QString>

namespace vantrel {

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSignal = QStringLiteral("PrepareForSleep");

}  // namespace

LogindWakeSource::LogindWakeSource(QObject* parent) : LogindWakeSource(QDBusConnection::systemBus(), parent) {}

LogindWakeSource::LogindWakeSource(const QDBusConnection& bus, QObject* parent)
    : SystemWakeSource(parent), bus_(bus) {
    if (!bus_.isConnected()) return;
    // Naming the service makes the bus deliver only what its current owner sends.
    listening_ = bus_.connect(kService, kPath, kInterface, kSignal, this, SLOT(prepareForSleep(bool)));
}

LogindWakeSource::~LogindWakeSource() {
    if (listening_) bus_.disconnect(kService, kPath, kInterface, kSignal, this, SLOT(prepareForSleep(bool)));
}

void LogindWakeSource::prepareForSleep(bool start) {
    // true announces the suspend, false the resume.
    if (!start) emit woke();
}

}  // namespace vantrel
