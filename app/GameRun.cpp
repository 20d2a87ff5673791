#include "GameRun.h"

#include "Autoplayer.h"
#include "ContentLayers.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <ostream>
#include <regex>
#include <thread>
#include <vector>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "foundation/KavLog.h"
#include "game/GameComponents.h"
#include "game/flow/InGameController.h"
#include "game/flow/LevelBehaviour.h"
#include "game/flow/PlayerData.h"
#include "game/ui/GameOverPanel.h"
#include "platform/content/Resources.h"
#include "platform/core/Application.h"
#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "platform/core/Scene.h"
#include "platform/core/Screen.h"
#include "platform/graphics/Rendering.h"
#include "platform/input/InputScript.h"
#include "platform/input/InputScriptPlayer.h"
#include "platform/motion/MotionComponents.h"
#include "platform/os/Device.h"
#include "platform/os/Preferences.h"
#include "stats/PlayerStats.h"
#include "render/GlRenderer.h"
#include "render/GlWindow.h"
#include "render/Screenshot.h"

#ifndef ROOFSHOT_SOURCE_ASSETS
#define ROOFSHOT_SOURCE_ASSETS "assets"
#endif

namespace Roofshot::App {

namespace fs = std::filesystem;

namespace {

std::atomic<bool> g_stopRequested{false};

// Follows the level cycle from outside and keeps one record a game.
class GameRecorder {
public:
    GameRecorder() {
        using namespace Game::Scripts;
        Controllers::InGameController::GameStarted.Subscribe([this] { OnStarted(); });
        Behaviours::LevelBehaviour::Completed.Subscribe([this](bool success, int multiplier) { OnCompleted(success, multiplier); });
        Controllers::InGameController::GameEnded.Subscribe([this](bool) { OnEnded(); });
    }

    // Games whose end (the game-over step after the level's completion) has been raised.
    int Ended() const { return _ended; }

    nlohmann::json Games() const { return _games; }

private:
    void OnStarted() {
        auto* controller = Game::Scripts::Controllers::InGameController::Instance();
        _current = nlohmann::json::object();
        _current["level"] = controller ? controller->CurrentLevelName() : "";
        _current["player_level_before"] = Game::Scripts::Models::PlayerData::Instance().PlayerLevel();
        _coinsBefore = Game::Scripts::Models::PlayerData::Instance().CurrencyAmount();
        _startFrame = Platform::Time::FrameCount();
        _startTime = Platform::Time::GameTime();
    }
    void OnCompleted(bool success, int multiplier) {
        if (_current.is_null()) return;
        _current["outcome"] = success ? "stopped" : multiplier == 0 ? "died" : "fell";
        _current["success"] = success;
        _current["multiplier"] = multiplier;
        _current["player_level_after"] = Game::Scripts::Models::PlayerData::LevelAfter(
            Game::Scripts::Models::PlayerData::Instance().PlayerLevel(), success);
        _current["frames"] = Platform::Time::FrameCount() - _startFrame;
        _current["game_seconds"] = Platform::Time::GameTime() - _startTime;
        _games.push_back(_current);
        _current = nullptr;
    }

    // The game-over panel has paid out: its score and the coins join the game's record.
    void OnEnded() {
        ++_ended;
        if (_games.empty()) return;
        auto* panel = Platform::Engine::Get().GetScene().FindObjectOfType<Game::Scripts::Views::Panels::GameOverPanel>(true);
        if (!panel || !panel->CurrentParams()) return; // no panel: no score
        nlohmann::json& last = _games.back();
        last["score"] = panel->CurrentParams()->Score;
        last["coins_before"] = _coinsBefore;
        last["coins_after"] = Game::Scripts::Models::PlayerData::Instance().CurrencyAmount();
    }

    nlohmann::json _games = nlohmann::json::array();
    int32_t _coinsBefore = 0;
    nlohmann::json _current;
    int64_t _startFrame = 0;
    float _startTime = 0;
    int _ended = 0;
};

fs::path ExecutableDir() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self.parent_path();
}

bool WriteReport(const fs::path& file, const nlohmann::json& report, std::ostream& err) {
    std::error_code ec;
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
    const fs::path temp = file.string() + ".tmp";
    {
        std::ofstream outFile(temp, std::ios::trunc);
        if (!outFile) {
            err << "roofshot: cannot write the report " << file << "\n";
            return false;
        }
        outFile << report.dump(2) << "\n";
        if (!outFile.flush()) {
            err << "roofshot: cannot write the report " << file << "\n";
            return false;
        }
    }
    fs::rename(temp, file, ec);
    if (ec) {
        err << "roofshot: cannot write the report " << file << ": " << ec.message() << "\n";
        return false;
    }
    return true;
}

// After the last save: stats the preferences store did not take are named on err and in the
// report, and the run counts as failed. False when there were any.
bool ReportUnsavedStats(nlohmann::json& report, std::ostream& err) {
    const std::vector<std::string> unsaved = Plugins::TovStats::PlayerStats::UnsavedStats();
    if (unsaved.empty()) return true;
    std::string keys;
    for (const auto& key : unsaved) keys += (keys.empty() ? "" : ", ") + key;
    err << "roofshot: the preferences database did not take the last changes of " << keys
        << "; they are lost when this run ends\n";
    report["unsaved_stats"] = unsaved;
    return false;
}

} // namespace

void RequestStop() { g_stopRequested = true; }

std::optional<std::pair<int, int>> ParseResolution(const std::string& text) {
    static const std::regex pattern(R"(^\s*(\d{1,5})\s*[xX]\s*(\d{1,5})\s*$)");
    std::smatch m;
    if (!std::regex_match(text, m, pattern)) return std::nullopt;
    const int w = std::stoi(m[1].str()), h = std::stoi(m[2].str());
    if (w < 1 || h < 1 || w > 8192 || h > 8192) return std::nullopt;
    return std::pair<int, int>{w, h};
}

RunOptions HeadlessDemo(RunOptions options) {
    options.headless = true;
    if (options.screenshotDir.empty()) options.screenshotDir = "shots";
    if (options.screenshotEvery <= 0) options.screenshotEvery = 60;
    options.autoplay = true;
    if (!options.maxSeconds && !options.games) options.games = 3;
    if (!options.maxSeconds) options.maxSeconds = 600; // a stalled level still ends the demo
    return options;
}

fs::path FindAssets(const fs::path& given) {
    if (!given.empty()) return given;
    const fs::path beside = ExecutableDir() / "assets";
    std::error_code ec;
    if (fs::is_directory(beside / "Scenes", ec)) return beside;
    return ROOFSHOT_SOURCE_ASSETS;
}

int RunGame(const RunOptions& options, std::ostream& out, std::ostream& err) {
    (void)out;
    g_stopRequested = false;
    const auto wallStart = std::chrono::steady_clock::now();

    const fs::path assets = FindAssets(options.assetsDir);
    std::error_code ec;
    if (!fs::is_directory(assets, ec)) {
        err << "roofshot: the assets folder " << assets << " does not exist\n";
        return 2;
    }
    Platform::InputScript script;
    if (!options.inputScript.empty()) {
        script = Platform::InputScript::Load(options.inputScript);
        if (!script.Ok()) {
            err << "roofshot: " << script.ErrorText() << "\n";
            return 2;
        }
    }
    const fs::path dataDir = options.dataDir.empty() ? Platform::DefaultDataDirectory() : options.dataDir;
    fs::create_directories(dataDir, ec);
    if (ec) {
        err << "roofshot: cannot create the data directory " << dataDir << ": " << ec.message() << "\n";
        return 1;
    }
    std::string warning;
    auto store = Platform::PrefsStore::OpenOrRecover(Platform::PrefsFile(dataDir), &warning);
    if (!warning.empty()) err << "roofshot: " << warning << "\n";
    if (!store) {
        err << "roofshot: cannot open the preferences database in " << dataDir << "\n";
        return 1;
    }
    Platform::Preferences::Use(std::move(store));
    Platform::Device::SetDataDirectory(dataDir);
    KavroLog::KavLog::IsDebugModeOn = options.debugLog;

    nlohmann::json report;
    std::string exitReason = "quit";
    int exitCode = 0;
    int64_t frames = 0;
    double gameSeconds = 0;
    {
        // A window, or a hidden one for headless pictures; plain headless runs make no GL context.
        RunOptions run = options;
        const bool wantWindow = !run.headless;
        std::unique_ptr<Render::GlWindow> window;
        std::string windowError;
        if (wantWindow) {
            Render::WindowOptions windowOptions;
            windowOptions.width = run.width;
            windowOptions.height = run.height;
            window = Render::GlWindow::Open(windowOptions, windowError);
            if (!window) {
                run = HeadlessDemo(run);
                err << "roofshot: " << windowError << "; running the headless demo (pictures in " << run.screenshotDir.string()
                    << ")\n";
            }
        }
        const bool pictures = run.screenshotEvery > 0;
        if (pictures && run.screenshotDir.empty()) run.screenshotDir = dataDir / "screenshots";
        if (run.headless && pictures) {
            Render::PrepareHeadlessEnvironment();
            Render::WindowOptions windowOptions;
            windowOptions.width = run.width;
            windowOptions.height = run.height;
            windowOptions.offscreen = true;
            windowOptions.vsync = false;
            window = Render::GlWindow::Open(windowOptions, windowError);
            if (!window) {
                err << "roofshot: cannot render off-screen: " << windowError << "\n";
                Platform::Preferences::Use(nullptr);
                return 1;
            }
        }
        const bool windowed = window && !run.headless;

        Platform::EngineOptions engineOptions;
        engineOptions.virtualClock = run.headless;
        engineOptions.seed = run.seed;
        Platform::Engine engine(engineOptions);
        if (window) Platform::Screen::SetResolution(window->DrawableWidth(), window->DrawableHeight());
        else Platform::Screen::SetResolution(run.width, run.height);
        ConfigureContentLayers();
        Game::RegisterGameComponents();
        Platform::RegisterMotionComponents();
        Platform::RegisterRenderComponents();
        Platform::Resources::SetRoot(assets);
        GameRecorder recorder;
        std::shared_ptr<Autoplayer> autoplayer;
        if (run.autoplay) autoplayer = Autoplayer::Install(run.seed);
        if (!script.events.empty()) Platform::InputScriptPlayer::Install(std::move(script.events));
        Platform::RenderSystem* renderSystem = nullptr;
        std::shared_ptr<Render::GlRenderer> renderer;
        if (window) {
            renderer = std::make_shared<Render::GlRenderer>();
            renderSystem = &Platform::RenderSystem::Attach(renderer);
        }

        auto loaded = Platform::Resources::LoadSceneFile("Scenes/Main"); // logs what is wrong
        if (!loaded) {
            exitCode = 2;
            exitReason = "error";
        } else {
            const float dt = static_cast<float>(run.frameTimeMs / 1000.0);
            bool minimized = false;
            while (true) {
                if (g_stopRequested) {
                    exitReason = "quit";
                    break;
                }
                if (windowed) {
                    const Render::WindowEvents events = window->PollEvents();
                    if (events.quit) {
                        exitReason = "quit";
                        break;
                    }
                    if (events.contextLost) {
                        renderer->OnContextLost();
                        renderer->Rebuild();
                    }
                    if (events.focused) engine.SetFocused(*events.focused);
                    if (events.minimized) {
                        minimized = *events.minimized;
                        engine.SetPaused(minimized);
                    }
                }
                if (run.games && recorder.Ended() >= *run.games) {
                    exitReason = "games";
                    break;
                }
                if (run.maxSeconds && Platform::Time::GameTime() >= *run.maxSeconds) {
                    exitReason = "max-seconds";
                    break;
                }
                const int64_t frame = engine.FrameCount() + 1;
                const bool capture = pictures && frame % run.screenshotEvery == 0;
                if (renderSystem) renderSystem->SetEnabled(windowed ? !minimized : capture);
                if (run.headless) engine.Step(dt);
                else engine.RunFrame();
                if (capture && renderSystem && renderSystem->LastRenderedFrame() == frame) {
                    const Render::Picture picture = Render::ReadFramebuffer(window->DrawableWidth(), window->DrawableHeight());
                    std::string error;
                    if (!Render::WritePng(run.screenshotDir / Render::FrameFileName(frame), picture, error)) {
                        err << "roofshot: " << error << "\n";
                        exitCode = 1;
                        exitReason = "error";
                        break;
                    }
                }
                if (windowed) {
                    if (minimized) std::this_thread::sleep_for(std::chrono::milliseconds(50)); // nothing to show
                    else window->Swap();
                }
                if (engine.QuitRequested()) {
                    exitReason = Platform::Application::ExitCode() == 0 ? "quit" : "error";
                    break;
                }
            }
            frames = engine.FrameCount();
            gameSeconds = Platform::Time::GameTime();
            if (exitCode == 0) exitCode = Platform::Application::ExitCode(); // a content error is already on the log
        }
        engine.Shutdown(true); // quit callbacks: dirty stats are saved
        report["games"] = recorder.Games();
        if (!ReportUnsavedStats(report, err) && exitCode == 0) exitCode = 1;
        // The renderer's GPU objects go with the engine's systems, before the window and its context.
    }
    Platform::Preferences::Use(nullptr);

    report["frames"] = frames;
    report["game_seconds"] = gameSeconds;
    report["wall_seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    report["exit"] = exitReason;
    if (!options.reportFile.empty() && !WriteReport(options.reportFile, report, err) && exitCode == 0) exitCode = 1;
    return exitCode;
}

} // namespace Roofshot::App
