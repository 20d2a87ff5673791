#pragma once
// Scene-wide rendering settings. The level sets the sky when it starts:
//
//   Platform::RenderSettings::skybox = _skybox;
//
// A skybox that is not a SkyGradient material is not drawn: the main camera's background colour
// fills the screen instead. Everything returns to the defaults when the engine is torn down.
#include "platform/core/Color.h"
#include "platform/graphics/Material.h"

namespace Platform {

class RenderSettings {
public:
    static Material skybox;
    // Light that reaches every surface regardless of the sun.
    static Color ambientLight;

    static Material DefaultSkybox();
    static Color DefaultAmbientLight();
    static void Reset();
};

} // namespace Platform
