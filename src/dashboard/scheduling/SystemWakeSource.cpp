/*
 * Gives the wake signal's base class its out-of-line constructor and destructor.
 */
#include "dashboard/scheduling/SystemWakeSource.h"

namespace vantrel {

SystemWakeSource::SystemWakeSource(QObject* parent) : QObject(parent) {}

SystemWakeSource::~SystemWakeSource() = default;

}  // namespace vantrel
