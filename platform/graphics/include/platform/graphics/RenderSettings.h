#pragma once
// Scene-wide rendering settings of the running engine. The level sets the sky when it starts:
//
//   Platform::RenderSettings::SetSkybox(_skybox);
//
// A skybox that is not a SkyGradient material is not drawn: the main camera's background colour
// fills the screen instead. The settings belong to the engine's run: a new engine starts from the
// defaults (set while no engine runs, they join the next one).
#include "platform/core/Color.h"
#include "platform/graphics/Material.h"

namespace Platform {

class RenderSettings {
public:
    static const Material& Skybox();
    static void SetSkybox(Material skybox);
    // Light that reaches every surface regardless of the sun.
    static Color AmbientLight();
    static void SetAmbientLight(Color ambient);

    static Material DefaultSkybox();
    static Color DefaultAmbientLight();
};

} // namespace Platform
