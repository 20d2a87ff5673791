#include "platform/graphics/RenderSettings.h"

#include "platform/core/Engine.h"

namespace Platform {

Material RenderSettings::DefaultSkybox() { return Material::SkyGradient(Material().topColor, Material().horizonColor, Material().bottomColor); }

Color RenderSettings::DefaultAmbientLight() { return {0.48f, 0.52f, 0.60f, 1.0f}; }

Material RenderSettings::skybox = RenderSettings::DefaultSkybox();
Color RenderSettings::ambientLight = RenderSettings::DefaultAmbientLight();

void RenderSettings::Reset() {
    skybox = DefaultSkybox();
    ambientLight = DefaultAmbientLight();
}

namespace {
// Whoever touches the settings links this file, and with it the reset.
const bool g_resetHooked = [] {
    Engine::OnReset([] { RenderSettings::Reset(); });
    return true;
}();
} // namespace

} // namespace Platform
