#pragma once

#include <filesystem>

#include <QString>

class QQuickWindow;

namespace vantrel {

// How Qt Quick draws the windows. Where no graphics device can be reached (a virtual X server, a
// remote session, a machine without a GPU), OpenGL is only Mesa's emulation on the processor: it
// loads a compiler for its shaders and costs far more time and memory than Qt Quick's own raster
// renderer, which draws the same screens. Elsewhere Qt's own choice stands.
enum class SceneGraphBackend { platformDefault, software };

struct SceneGraphEnvironment {
    // QT_QUICK_BACKEND or QSG_RHI_BACKEND is set: the user has chosen, and that choice stands.
    bool chosenByUser = false;
    // A render node of a graphics device ("/dev/dri/renderD128") that this user may open.
    bool hasGraphicsDevice = false;
};

SceneGraphBackend chooseSceneGraphBackend(const SceneGraphEnvironment& environment);

// What this process sees; `deviceFolder` is where the render nodes live.
SceneGraphEnvironment currentSceneGraphEnvironment(const std::filesystem::path& deviceFolder = "/dev/dri");

// Chooses for this process; call before the first window is made.
void applySceneGraphBackend();

// What draws `window`: "software" for Qt Quick's raster renderer, else the graphics API ("opengl",
// "vulkan", "other").
QString sceneGraphBackendName(const QQuickWindow* window);

}  // namespace vantrel
