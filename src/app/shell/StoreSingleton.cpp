/*
 * Gives QML the store of the asking engine's shell, or null without a shell.
 */
#include "app/shell/StoreSingleton.h"

#include "app/shell/AppShell.h"
#include "app/shell/ShellStore.h"

namespace vantrel {

DashboardStore* StoreSingleton::create(QQmlEngine* engine, QJSEngine*) {
    AppShell* shell = AppShell::forEngine(engine);
    return shell ? shell->store().qmlStore() : nullptr;
}

}  // namespace vantrel
