/*
 * Builds a running engine in a fixed order and returns it with whatever was attached to it. The
 * engine comes first because the later steps work on the running one, and the components are
 * registered before the scene that uses them is loaded.
 */
#include "Boot.h"

#include "Autoplayer.h"
#include "ContentLayers.h"
#include "GameRun.h"
#include "game/GameComponents.h"
#include "platform/content/Resources.h"
#include "platform/graphics/Renderer.h"
#include "platform/graphics/Rendering.h"
#include "platform/input/InputScriptPlayer.h"
#include "platform/motion/MotionComponents.h"

namespace Roofshot::App {

Booted Boot(BootOptions options) {
    Booted booted;
    booted.engine = std::make_unique<Platform::Engine>(options.engine);
    options.run.Apply();
    if (options.engineCreated) options.engineCreated();
    Platform::Screen::SetResolution(options.width, options.height);
    ConfigureContentLayers();
    Game::RegisterGameComponents();
    Platform::RegisterMotionComponents();
    Platform::RegisterRenderComponents();
    Platform::Resources::SetRoot(FindAssets(options.assets));
    if (options.autoplay) booted.autoplayer = Autoplayer::Install(options.engine.seed);
    if (!options.script.empty()) Platform::InputScriptPlayer::Install(std::move(options.script));
    if (options.renderer) booted.render = &Platform::RenderSystem::Attach(std::move(options.renderer));
    if (options.scene.empty()) return booted;
    auto loaded = Platform::Resources::LoadSceneFile(options.scene);
    // A scene that fails to load still returns the engine and the other parts, so callers must
    // check the error text before they use the scene.
    if (loaded)
        booted.sceneRoots = loaded.Value();
    else
        booted.error = loaded.Error().ToString();
    return booted;
}

} // namespace Roofshot::App
