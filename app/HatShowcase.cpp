/*
 * Shows every mesh and material pair of a HatChanger on one enemy, about a second each. A window,
 * and with it a renderer, is opened only for on-screen runs and for headless runs that save
 * pictures; after that the scene is booted, an enemy is placed on the stand and frozen, and the
 * loop swaps its hat's mesh and material before each frame is drawn. On screen the list repeats
 * until the window loop ends, while a headless run stops after one pass. A failed window or PNG
 * returns 1, missing content 2.
 */
#include "HatShowcase.h"

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Boot.h"
#include "GameRun.h"
#include "WindowLoop.h"
#include "game/gameplay/ShootingBehaviour.h"
#include "game/gameplay/EnemyBehaviour.h"
#include "game/gameplay/HatChanger.h"
#include "platform/content/Resources.h"
#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"
#include "platform/core/Time.h"
#include "platform/physics/Rigidbody.h"
#include "render/GlRenderer.h"
#include "render/GlWindow.h"
#include "render/Screenshot.h"

namespace Roofshot::App {

namespace {

constexpr float SecondsPerHat = 1.0f;
constexpr float FrameSeconds = 1.0f / 60.0f;

using Game::Scripts::Scriptables::HatChanger;

struct Hat {
    std::string name; // "<mesh holder> <colour>"
    Platform::MeshPtr mesh;
    Platform::Material material;
};

// Goes mesh by mesh, with all materials for one before the next, so 3 meshes and 4 materials give
// 12 hats, the first 4 sharing a mesh. Holders that resolve to nothing are skipped, and the result
// may be empty, which the caller has to check.
std::vector<Hat> Catalogue(const HatChanger& hats) {
    std::vector<Hat> all;
    for (const auto& holder : hats._allHats) {
        const Platform::MeshFilter* filter = holder.Get();
        if (!filter) continue;
        for (const Platform::Material& material : hats._allMaterials)
            all.push_back({filter->GetGameObject().Name() + " " + material.color.ToHex(), filter->sharedMesh(), material});
    }
    return all;
}

} // namespace

int RunHatShowcase(const HatShowcaseOptions& options, std::ostream& out, std::ostream& err) {
    // A screenshot directory counts only in a headless run. Headless without one leaves both
    // window and renderer null, and the code below tests for that.
    const bool pictures = options.headless && !options.screenshotDir.empty();
    std::unique_ptr<Render::GlWindow> window;
    std::shared_ptr<Render::GlRenderer> renderer;
    if (!options.headless || pictures) {
        Render::WindowOptions windowOptions;
        windowOptions.title = "Roofshot hats";
        windowOptions.width = 720;
        windowOptions.height = 720;
        if (pictures) {
            // Comes before the window is opened, since the environment has to be ready when the
            // context is created.
            Render::PrepareHeadlessEnvironment();
            windowOptions.offscreen = true;
            windowOptions.vsync = false;
        }
        std::string error;
        window = Render::GlWindow::Open(windowOptions, error);
        if (!window) {
            err << "roofshot: " << error << " (run the showcase with --headless)\n";
            return 1;
        }
        renderer = std::make_shared<Render::GlRenderer>();
    }
    BootOptions boot;
    boot.engine.virtualClock = options.headless;
    boot.scene = "Demos/Hats";
    boot.assets = options.assetsDir;
    boot.renderer = renderer;
    // The size comes from the window's drawable, which can differ from the 720 asked for; 720
    // stands in when there is no window.
    boot.width = window ? window->DrawableWidth() : 720;
    boot.height = window ? window->DrawableHeight() : 720;
    Booted booted = Boot(std::move(boot));
    if (!booted.error.empty()) return 2; // on the log
    Platform::Engine& engine = *booted.engine;

    auto* hats = engine.GetScene().FindObjectOfType<HatChanger>(true);
    Platform::GameObject* stand = engine.GetScene().Find("Stand");
    auto enemyTemplate = Platform::Resources::LoadTemplate<Game::Scripts::Behaviours::EnemyBehaviour>("Templates/Enemy");
    if (!hats || !stand || !enemyTemplate) {
        err << "roofshot: the hat showcase needs Demos/Hats (a HatChanger and a Stand) and Templates/Enemy\n";
        return 2;
    }
    // The enemy becomes a child of the stand, so turning the stand in the loop turns the enemy and
    // its hat too.
    auto made = Platform::Resources::Instantiate<Game::Scripts::Behaviours::EnemyBehaviour>(enemyTemplate.Value(),
                                                                                          &stand->GetTransform());
    if (!made) return 2;
    auto* enemy = made.Value();
    // A mannequin: it stands still, neither fights nor falls.
    for (auto* body : enemy->GetGameObject().GetComponentsInChildren<Platform::Rigidbody>(true)) body->isKinematic = true;
    enemy->SetEnabled(false);
    if (auto* shooter = enemy->GetComponent<Game::Scripts::Behaviours::ShootingBehaviour>()) shooter->SetEnabled(false);
    Platform::MeshFilter* hatFilter = enemy->HatFilter.Get();
    Platform::MeshRenderer* hatRenderer = enemy->HatRenderer.Get();
    const std::vector<Hat> all = Catalogue(*hats);
    if (!hatFilter || !hatRenderer || all.empty()) {
        err << "roofshot: no hats to show (the enemy's hat slot or the catalogue is empty)\n";
        return 2;
    }

    std::optional<WindowLoop> onScreen;
    if (!options.headless) onScreen.emplace(*window, out);
    size_t shown = 0;
    // Starting one period in the past makes the first hat due at once: at time 0 the difference is
    // 0 - (-1) = 1 second.
    float shownAt = -SecondsPerHat;
    while (true) {
        // On screen the window loop decides whether to go on. Headless has no window to close, so
        // it polls the flag set by RequestStop.
        if (onScreen ? !onScreen->Continue() : StopRequested()) break;
        const float now = Platform::Time::GameTime();
        bool changed = false;
        // The small tolerance lets a hat change on the intended frame when sixty steps of 1/60 add
        // up to slightly less than a second in floating point.
        if (now - shownAt >= SecondsPerHat - 1e-4f) {
            // Tested only when the next hat is due, so the last one also keeps its full second. On
            // screen the count runs on and the modulo wraps it: with 12 hats, a count of 12 shows
            // index 0 again.
            if (options.headless && shown == all.size()) break;
            const Hat& hat = all[shown % all.size()];
            hatFilter->SetSharedMesh(hat.mesh);
            hatRenderer->material = hat.material;
            if (options.headless) out << "hat " << shown + 1 << "/" << all.size() << " " << hat.name << "\n";
            ++shown;
            shownAt = now;
            changed = true;
        }
        // The turntable turns in the window; headless pictures differ by the hat alone.
        if (!options.headless) stand->GetTransform().SetLocalEulerAngles({0.0f, now * 40.0f, 0.0f});
        if (onScreen) {
            onScreen->BeginFrame();
            engine.RunFrame();
            onScreen->EndFrame();
        } else {
            if (window) window->BeginFrame();
            engine.Step(FrameSeconds);
            if (window) window->Present();
        }
        // Runs after the frame with the new hat was drawn, and only on frames that changed it, so
        // each hat gives one picture. The count has already moved on, which numbers the files from
        // 1 like the printed lines.
        if (pictures && changed) {
            const Render::Picture picture = Render::ReadFramebuffer(window->DrawableWidth(), window->DrawableHeight());
            std::string error;
            const auto file = options.screenshotDir / ("hat-" + std::to_string(shown) + ".png");
            if (!Render::WritePng(file, picture, error)) {
                err << "roofshot: " << error << "\n";
                return 1;
            }
        }
    }
    return 0;
}

} // namespace Roofshot::App
