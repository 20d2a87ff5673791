/*
 * Holds the skybox and ambient light as one service object. Setters go through `Service`, while
 * getters only look for the state and fall back to shared defaults.
 */
#include "platform/graphics/RenderSettings.h"

#include "platform/core/Engine.h"

namespace Platform {

namespace {
struct RenderSettingsState {
    Material skybox = RenderSettings::DefaultSkybox();
    Color ambientLight = RenderSettings::DefaultAmbientLight();
};

// What a reader sees while nothing was set (no settings are made just to be read).
const RenderSettingsState& Defaults() {
    static const RenderSettingsState defaults;
    return defaults;
}

// A reference from Skybox may point into the defaults, so do not keep it across a setter call:
// later reads may come from the service state instead.
const RenderSettingsState& Read() {
    const RenderSettingsState* state = FindService<RenderSettingsState>();
    return state ? *state : Defaults();
}
} // namespace

// Takes the gradient colours from a default Material, so they are defined in one place.
Material RenderSettings::DefaultSkybox() { return Material::SkyGradient(Material().topColor, Material().horizonColor, Material().bottomColor); }

Color RenderSettings::DefaultAmbientLight() { return {0.48f, 0.52f, 0.60f, 1.0f}; }

const Material& RenderSettings::Skybox() { return Read().skybox; }
void RenderSettings::SetSkybox(Material skybox) { Service<RenderSettingsState>().skybox = std::move(skybox); }
Color RenderSettings::AmbientLight() { return Read().ambientLight; }
void RenderSettings::SetAmbientLight(Color ambient) { Service<RenderSettingsState>().ambientLight = ambient; }

} // namespace Platform
