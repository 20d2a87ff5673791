#pragma once
// The start-up every run of the game shares (the program, a level session, the benchmarks):
// the engine with its options and its run's context, the screen size, the physics layers, every component type, the
// assets folder, the input sources and the renderer, then the main scene.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Screen.h"
#include "platform/input/InputScript.h"
#include "platform/os/RunContext.h"

namespace Platform {
class GameObject;
class IRenderer;
class RenderSystem;
} // namespace Platform

namespace Roofshot::App {

class Autoplayer;

struct BootOptions {
    Platform::EngineOptions engine;
    Platform::RunContext run; // the data folder, network and device of the run (the engine keeps it)
    int width = Platform::Screen::DefaultWidth;
    int height = Platform::Screen::DefaultHeight;
    std::filesystem::path assets;      // empty: FindAssets
    std::string scene = "Scenes/Main"; // empty: the caller places what it needs
    bool autoplay = false;             // the built-in player feeds the pointer (seeded from the engine's seed)
    std::vector<Platform::ScriptedPointerEvent> script;
    std::shared_ptr<Platform::IRenderer> renderer; // none: nothing is drawn
    std::function<void()> engineCreated;           // runs once the engine exists, before anything else
};

struct Booted {
    std::unique_ptr<Platform::Engine> engine;
    std::shared_ptr<Autoplayer> autoplayer;       // with autoplay
    Platform::RenderSystem* render = nullptr;     // with a renderer
    std::vector<Platform::GameObject*> sceneRoots; // the scene's top objects
    std::string error;                            // empty when the scene loaded (it is on the log too)
};

// Runs the start-up in that order; the scene is loaded last, so that the sources and the
// renderer are in place when its objects wake.
Booted Boot(BootOptions options);

} // namespace Roofshot::App
