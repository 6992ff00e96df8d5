/*
 * Gives QML the store of the shell that belongs to its engine, or null without a shell.
 */
#include "app/StoreSingleton.h"

#include "app/AppShell.h"
#include "app/ShellStore.h"

namespace vantrel {

DashboardStore* StoreSingleton::create(QQmlEngine* engine, QJSEngine*) {
    AppShell* shell = AppShell::forEngine(engine);
    return shell ? shell->store().qmlStore() : nullptr;
}

}  // namespace vantrel
