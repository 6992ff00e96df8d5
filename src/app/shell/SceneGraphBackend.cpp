/*
 * Switches Qt Quick to its software renderer when no graphics device can be opened and the
 * environment names no backend. Gathering the facts is kept apart from deciding on them, so the
 * decision depends on nothing but its argument.
 */
#include "app/shell/SceneGraphBackend.h"

#include <unistd.h>

#include <string>
#include <system_error>

#include <QQuickWindow>
#include <QSGRendererInterface>

namespace vantrel {

SceneGraphBackend chooseSceneGraphBackend(const SceneGraphEnvironment& environment) {
    if (environment.chosenByUser || environment.hasGraphicsDevice) return SceneGraphBackend::platformDefault;
    return SceneGraphBackend::software;
}

namespace {

bool hasOpenableRenderNode(const std::filesystem::path& deviceFolder) {
    std::error_code error;
    std::filesystem::directory_iterator entries(deviceFolder, error);
    // Errors end the search instead of throwing: a missing or unreadable folder counts as having
    // no device.
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        // The name must start with "renderD", and this process must be able to both read and write
        // the node; one that merely exists does not count.
        if (name.rfind("renderD", 0) == 0 && ::access(entries->path().c_str(), R_OK | W_OK) == 0) return true;
    }
    return false;
}

}  // namespace

SceneGraphEnvironment currentSceneGraphEnvironment(const std::filesystem::path& deviceFolder) {
    SceneGraphEnvironment environment;
    // A variable set to an empty value counts as a choice too.
    environment.chosenByUser =
        qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND");
    environment.hasGraphicsDevice = hasOpenableRenderNode(deviceFolder);
    return environment;
}

// Call it before the first QQuickWindow is constructed, since Qt fixes the graphics API then.
void applySceneGraphBackend() {
    if (chooseSceneGraphBackend(currentSceneGraphEnvironment()) == SceneGraphBackend::software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

QString sceneGraphBackendName(const QQuickWindow* window) {
    const QSGRendererInterface* renderer = window->rendererInterface();
    // A missing renderer is treated as Unknown and so reported as "other".
    switch (renderer ? renderer->graphicsApi() : QSGRendererInterface::Unknown) {
    case QSGRendererInterface::Software: return QStringLiteral("software");
    case QSGRendererInterface::OpenGL: return QStringLiteral("opengl");
    case QSGRendererInterface::Vulkan: return QStringLiteral("vulkan");
    default: return QStringLiteral("other");
    }
}

}  // namespace vantrel
