#pragma once
// One level of the real game, played headless in this process on a virtual clock: the main
// scene with its level list narrowed to one level, fed by the autoplayer and/or an input script.
// Tests and the level benchmark use it; the program itself runs through RunGame.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/input/InputScript.h"

namespace Platform {
class Engine;
}
namespace Game::Scripts::Controllers {
class PhaseController;
}

namespace Roofshot::App {

class Autoplayer;

struct LevelOutcome {
    bool success = false;
    int multiplier = 0;
    std::string Name() const { return success ? "stopped" : multiplier == 0 ? "died" : "fell"; }
};

class LevelSession {
public:
    struct Options {
        std::string level = "1";          // a name of the level list: Levels/Level_<name>
        uint64_t seed = 1;
        bool autoplay = false;
        std::vector<Platform::ScriptedPointerEvent> script;
        std::filesystem::path assets;     // empty: FindAssets
        float frameTime = 1.0f / 60.0f;
    };

    explicit LevelSession(Options options);
    ~LevelSession();
    LevelSession(const LevelSession&) = delete;
    LevelSession& operator=(const LevelSession&) = delete;

    // Empty when the main scene loaded; otherwise what went wrong.
    const std::string& Error() const { return _error; }

    void Step();
    // Steps until the level completes or maxSeconds of game time have passed; the outcome if any.
    std::optional<LevelOutcome> RunToEnd(double maxSeconds);

    const std::optional<LevelOutcome>& Outcome() const { return _outcome; }
    // The phase controller of the level being played, or none before it loaded.
    Game::Scripts::Controllers::PhaseController* Phase() const;
    // The speed the drift launched the car with; none before the launch.
    std::optional<float> LaunchSpeed() const { return _launchSpeed; }
    // The first frame the car moved along its track; none while it stands.
    std::optional<int64_t> FirstMoveFrame() const { return _firstMove; }
    int64_t Frames() const;
    double GameSeconds() const;

private:
    Options _options;
    std::unique_ptr<Platform::Engine> _engine;
    std::shared_ptr<Autoplayer> _autoplayer;
    std::string _error;
    std::optional<LevelOutcome> _outcome;
    std::optional<float> _launchSpeed;
    std::optional<int64_t> _firstMove;
    uint64_t _completedSubscription = 0;
};

} // namespace Roofshot::App
