#include "GameRun.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <ostream>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "foundation/KavLog.h"
#include "game/GameComponents.h"
#include "game/flow/InGameController.h"
#include "game/flow/LevelBehaviour.h"
#include "game/flow/PlayerData.h"
#include "platform/Application.h"
#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/EngineLog.h"
#include "platform/Preferences.h"
#include "platform/Resources.h"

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
    }

    nlohmann::json Games() const { return _games; }

private:
    void OnStarted() {
        auto* controller = Game::Scripts::Controllers::InGameController::Instance();
        _current = nlohmann::json::object();
        _current["level"] = controller ? controller->CurrentLevelName() : "";
        _current["player_level_before"] = Game::Scripts::Models::PlayerData::Instance().PlayerLevel();
        _startFrame = Platform::Time::FrameCount();
        _startTime = Platform::Time::GameTime();
    }
    void OnCompleted(bool success, int multiplier) {
        if (_current.is_null()) return;
        _current["outcome"] = success ? "stopped" : multiplier == 0 ? "died" : "fell";
        _current["success"] = success;
        _current["multiplier"] = multiplier;
        _current["player_level_after"] =
            Game::Scripts::Models::PlayerData::Instance().PlayerLevel() + (success ? 1 : 0);
        _current["frames"] = Platform::Time::FrameCount() - _startFrame;
        _current["game_seconds"] = Platform::Time::GameTime() - _startTime;
        _games.push_back(_current);
        _current = nullptr;
    }

    nlohmann::json _games = nlohmann::json::array();
    nlohmann::json _current;
    int64_t _startFrame = 0;
    float _startTime = 0;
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

} // namespace

void RequestStop() { g_stopRequested = true; }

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
        Platform::EngineOptions engineOptions;
        engineOptions.virtualClock = true; // no window yet: every run is headless
        engineOptions.seed = options.seed;
        Platform::Engine engine(engineOptions);
        Game::RegisterGameComponents();
        Platform::Resources::SetRoot(assets);
        GameRecorder recorder;

        auto loaded = Platform::Resources::LoadSceneFile("Scenes/Main"); // logs what is wrong
        if (!loaded) {
            exitCode = 2;
            exitReason = "error";
        } else {
            const float dt = static_cast<float>(options.frameTimeMs / 1000.0);
            while (true) {
                if (g_stopRequested) {
                    exitReason = "quit";
                    break;
                }
                if (options.maxSeconds && Platform::Time::GameTime() >= *options.maxSeconds) {
                    exitReason = "max-seconds";
                    break;
                }
                engine.Step(dt);
                if (engine.QuitRequested()) {
                    exitReason = Platform::Application::ExitCode() == 0 ? "quit" : "error";
                    break;
                }
            }
            frames = engine.FrameCount();
            gameSeconds = Platform::Time::GameTime();
            exitCode = Platform::Application::ExitCode(); // a content error is already on the log
        }
        engine.Shutdown(true); // quit callbacks: dirty stats are saved
        report["games"] = recorder.Games();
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
