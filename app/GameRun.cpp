#include "GameRun.h"

#include "AudioRun.h"
#include "AudioSink.h"
#include "Boot.h"
#include "FrameClock.h"
#include "FrameSink.h"
#include "FrameSurface.h"
#include "Pacer.h"
#include "PrefsCommand.h"
#include "RecordSink.h"
#include "Replay.h"
#include "ScreenshotSink.h"
#include "PhaseTimes.h"
#include "Touches.h"
#include "Video.h"
#include "VideoSink.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
#include <unistd.h>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include <nlohmann/json.hpp>

#include "foundation/KavLog.h"
#include "game/flow/InGameController.h"
#include "game/flow/LevelBehaviour.h"
#include "game/flow/PlayerData.h"
#include "game/ui/GameOverPanel.h"
#include "platform/core/Application.h"
#include "platform/core/Engine.h"
#include "platform/core/Scene.h"
#include "platform/graphics/Renderer.h"
#include "platform/core/Screen.h"
#include "platform/input/BackButton.h"
#include "platform/input/Input.h"
#include "platform/input/InputScript.h"
#include "platform/os/Http.h"
#include "platform/os/Preferences.h"
#include "stats/PlayerStats.h"
#include "render/GlRenderer.h"
#include "render/GlWindow.h"
#include "render/Screenshot.h"

#ifndef ROOFSHOT_VERSION_TEXT
#define ROOFSHOT_VERSION_TEXT "0"
#endif
#ifndef ROOFSHOT_SOURCE_ASSETS
#define ROOFSHOT_SOURCE_ASSETS "assets"
#endif

#ifdef __EMSCRIPTEN__
// Tells the page that the run has ended and with which exit code (its report is written by then).
EM_JS(void, BrowserRunEnded, (int code), {
    if (Module.onRunEnded) Module.onRunEnded(code);
});

// Tells the page that the renderer cannot build its GPU objects again after a lost context.
EM_JS(void, BrowserGraphicsFailed, (), {
    if (Module.onGraphicsFailed) Module.onGraphicsFailed();
});

// Frames the engine has run: the page's tests and figures wait on it.
extern "C" EMSCRIPTEN_KEEPALIVE double roofshot_frames() { return static_cast<double>(Platform::Time::FrameCount()); }
// The size the game draws at (the canvas's drawing buffer times the render scale), for the same.
extern "C" EMSCRIPTEN_KEEPALIVE int roofshot_screen_width() { return Platform::Screen::width(); }
extern "C" EMSCRIPTEN_KEEPALIVE int roofshot_screen_height() { return Platform::Screen::height(); }
// The page's visibilitychange (defined with the run below).
extern "C" EMSCRIPTEN_KEEPALIVE void roofshot_page_visibility(int hidden);
#endif

namespace Roofshot::App {

namespace fs = std::filesystem;

void TellPageRunEnded(int code) {
#ifdef __EMSCRIPTEN__
    BrowserRunEnded(code);
#else
    (void)code;
#endif
}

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

// A path as the streams print it: quoted.
std::string Quoted(const fs::path& path) {
    std::ostringstream text;
    text << path;
    return text.str();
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
bool StopRequested() { return g_stopRequested; }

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

namespace {

// Longer than any request's time-out.
constexpr int HeadlessNetworkWaitMs = 30000;
// What the last reports of a windowed run may take when the player leaves.
constexpr int LeavingNetworkWaitMs = 2000;
// What the last reports may take at the end of a run.
int LastReportsWaitMs(bool windowed) { return windowed ? LeavingNetworkWaitMs : HeadlessNetworkWaitMs; }

// One run of the program as a sequence of named steps. A step that fails sets the exit code and
// ends the sequence; Finish always runs and is the one way out.
class GameRun {
public:
    GameRun(const RunOptions& options, std::ostream& err) : _options(options), _run(options), _err(err) {}

    int Run() {
        if (Start()) Play();
        Finish();
        return _exitCode;
    }

#ifdef __EMSCRIPTEN__
    // In a browser the page owns the loop: the start-up steps run now, then every animation frame
    // runs one frame (in a window) or a slice of frames (headless), and Finish runs once the run
    // ends. The run deletes itself then. The exit code is known at once only when start-up failed.
    static std::optional<int> RunInBrowser(const RunOptions& options, std::ostream& err) {
        auto* run = new GameRun(options, err);
        if (!run->Start()) {
            run->Finish();
            const int code = run->_exitCode;
            delete run;
            return code;
        }
        emscripten_set_main_loop_arg(&GameRun::BrowserFrame, run, 0, false);
        s_browserRun = run;
        return std::nullopt;
    }

    // The page was hidden or shown (its visibilitychange). A hidden page runs no frames, so the
    // pause that reports the session and sends the finished steps happens now, not at the next
    // frame, which may come only when the player returns, or never. The window's own event for the
    // same change, later, finds the game already in that state.
    static void PageVisibilityChanged(bool hidden) {
        GameRun* run = s_browserRun;
        if (!run || !run->_windowed || !run->_booted.engine || run->_leaveBy) return;
        run->ApplyMinimized(hidden);
        if (!hidden) return;
        run->SendPendingProgress();
        // Requests go out when the engine polls, at the start of a frame: this one will not come.
        Platform::Http::Settled();
    }
#endif

private:
    // Everything before the first frame; false when the run cannot play.
    bool Start() {
        using Step = bool (GameRun::*)();
        static constexpr std::pair<const char*, Step> Steps[] = {
            {"assets", &GameRun::FindAssetsFolder},     {"input script", &GameRun::LoadInputScript},
            {"settings", &GameRun::LoadServiceSettings}, {"replay", &GameRun::LoadReplay},
            {"data", &GameRun::OpenData},               {"window and GL context", &GameRun::OpenWindow},
            {"record", &GameRun::StartRecord},          {"video", &GameRun::StartVideo},
            {"pictures", &GameRun::StartPictures},      {"clock", &GameRun::ChooseClock},
            {"engine and scene", &GameRun::BootEngine}, {"touches", &GameRun::ShowTouches}};
        for (auto [name, step] : Steps) {
            if (!(this->*step)()) return false;
            _startup.Mark(name);
        }
        return true;
    }

    bool Fail(int code, const std::string& message) {
        _err << "roofshot: " << message << "\n";
        _exitCode = code;
        return false;
    }

    bool FindAssetsFolder() {
        _assets = FindAssets(_options.assetsDir);
        std::error_code ec;
        if (!fs::is_directory(_assets, ec)) return Fail(2, "the assets folder " + Quoted(_assets) + " does not exist");
        return true;
    }

    bool LoadInputScript() {
        if (_options.inputScript.empty()) return true;
        _script = Platform::InputScript::Load(_options.inputScript);
        return _script.Ok() || Fail(2, _script.ErrorText());
    }

    // Where the tracker is and who the game is there (--config and the environment).
    bool LoadServiceSettings() {
        std::string error, warning;
        _serviceSettings = App::LoadServiceSettings(_options.service, error, warning);
        if (!warning.empty()) _err << "roofshot: " << warning << "\n";
        return _serviceSettings || Fail(2, error);
    }

    // The data directory and the preferences database in it.
    bool OpenData() {
        _dataDir = _options.dataDir.empty() ? Platform::DefaultDataDirectory() : _options.dataDir;
        if (_replay && _options.dataDir.empty()) _dataDir = _replayDataDir;
        std::error_code ec;
        fs::create_directories(_dataDir, ec);
        if (ec) return Fail(1, "cannot create the data directory " + Quoted(_dataDir) + ": " + ec.message());
        if (_replay && !StartFromRecordedPrefs()) return false;
        std::string warning;
        auto store = Platform::PrefsStore::OpenOrRecover(Platform::PrefsFile(_dataDir), &warning);
        if (!warning.empty()) _err << "roofshot: " << warning << "\n";
        if (!store) return Fail(1, "cannot open the preferences database in " + Quoted(_dataDir));
        Platform::Preferences::Use(std::move(store)); // the engine's from its start; it closes with it
        KavroLog::KavLog::IsDebugModeOn = _options.debugLog;
        return true;
    }

    // A window, or a hidden one for headless pictures; plain headless runs make no GL context.
    bool OpenWindow() {
        std::string windowError;
        Render::WindowOptions windowOptions;
        windowOptions.width = _run.width;
        windowOptions.height = _run.height;
        if (!_run.headless) {
            _window = Render::GlWindow::Open(windowOptions, windowError);
            if (!_window) {
                _run = HeadlessDemo(_run);
                _err << "roofshot: " << windowError << "; running the headless demo (pictures in " << _run.screenshotDir.string()
                     << ")\n";
            }
        }
        _pictures = _run.screenshotEvery > 0;
        if (_pictures && _run.screenshotDir.empty()) _run.screenshotDir = _dataDir / "screenshots";
        if (_run.headless && (_pictures || !_run.videoFile.empty())) {
            _window = Render::GlWindow::OpenOffscreen(_run.width, _run.height, windowError);
            if (!_window) return Fail(1, "cannot render off-screen: " + windowError);
        }
        _windowed = _window && !_run.headless;
        return true;
    }

    // The mixer, before the scene loads: its sound controller finds it at start. Its mix is the
    // first output of each frame.
    bool StartAudio() {
        std::string error, warning;
        std::unique_ptr<AudioRun> audio = AudioRun::Start(_options.audioOut, _windowed, error, warning);
        if (!warning.empty()) _err << "roofshot: " << warning << "\n";
        if (audio) _sinks.insert(_sinks.begin(), std::make_unique<AudioSink>(std::move(audio)));
        return error.empty() || Fail(1, error);
    }

    // What draws the frames, and the outputs that read them back or pace them: screenshots, then
    // the quality setting's pacing (after the frame is shown).
    bool StartPictures() {
        if (!_window) return true;
        _surface = FrameSurface(*_window, _windowed, _minimized);
        if (_pictures) _sinks.push_back(std::make_unique<ScreenshotSink>(_run.screenshotDir, _run.screenshotEvery, *_window));
        _sinks.push_back(std::make_unique<Pacer>(*_window, _windowed));
        return true;
    }

    // A replay steps by its record's frame times; a headless run by its fixed frame time. A
    // recorded window run steps a virtual clock by the measured wall time, so that its replay
    // passes the very same frame times to the engine; other window runs go by the wall clock.
    bool ChooseClock() {
        const float frameTime = static_cast<float>(_run.frameTimeMs / 1000.0);
        if (_replay) _clock = ReplayClock(*_replay, HeadlessNetworkWaitMs);
        else if (_run.headless) _clock = FixedStepClock(frameTime, HeadlessNetworkWaitMs);
        else if (!_options.recordFile.empty()) _clock = WallStepClock(_wallStart);
        else _clock = EngineWallClock(frameTime);
        return true;
    }

    bool BootEngine() {
        if (!StartAudio()) return false;
        BootOptions boot;
        boot.engine.virtualClock = _clock->Virtual();
        boot.engine.seed = _run.seed;
        boot.run = SimulatedRunContext(_options.service);
        boot.run.dataDirectory = _dataDir;
        boot.width = _window ? _window->DrawableWidth() : _run.width;
        boot.height = _window ? _window->DrawableHeight() : _run.height;
        boot.assets = _assets;
        boot.autoplay = _run.autoplay;
        boot.script = std::move(_script.events);
        if (_window) boot.renderer = _renderer = std::make_shared<Render::GlRenderer>();
        boot.engineCreated = [this] { _service.emplace(*_serviceSettings); };
        // Subscribed before the scene loads: the record of a game is taken before the scene's own
        // handlers run.
        _recorder.emplace();
        _booted = Boot(std::move(boot));
        for (const auto& sink : _sinks) sink->EngineStarted();
        if (!_booted.error.empty()) {
            _exitCode = 2; // the content error is on the log
            _exitReason = "error";
            return false;
        }
        return true;
    }

    void Play() {
        std::optional<std::string> stop = StopBeforeFrame();
        while (!stop) {
            stop = Frame();
            if (!stop) stop = StopBeforeFrame();
        }
        EndPlay(*stop);
    }

    void EndPlay(const std::string& reason) {
        _exitReason = reason;
        _frames = _booted.engine->FrameCount();
        _gameSeconds = Platform::Time::GameTime();
        if (_exitCode == 0) _exitCode = Platform::Application::ExitCode(); // a content error is already on the log
    }

#ifdef __EMSCRIPTEN__
    // One animation frame of the page. A window draws one frame; a headless run on its virtual
    // clock steps frames for a slice of the display's frame, so it runs faster than real time
    // and the page stays responsive.
    static void BrowserFrame(void* self) {
        auto& run = *static_cast<GameRun*>(self);
        if (run._leaveBy) {
            const bool settled = Platform::Http::Settled();
            const bool sending = run.SendPendingProgress(); // the next batch once a reply is in
            if ((!settled || sending) && std::chrono::steady_clock::now() < *run._leaveBy) return;
            return run.EndInBrowser();
        }
        const auto sliceEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(run._windowed ? 0 : 12);
        std::optional<std::string> stop;
        do {
            // The virtual clock waits for the network, as Settle makes it on the desktop: replies
            // come in between two of the page's callbacks.
            if (run._run.headless && !Platform::Http::Settled()) return;
            stop = run.StopBeforeFrame();
            if (!stop) stop = run.Frame();
        } while (!stop && std::chrono::steady_clock::now() < sliceEnd);
        if (!stop) return;
        run.EndPlay(*stop);
        if (run._booted.engine) {
            // The player leaves: the pause that reports the session, then what is in flight and
            // the finished steps not sent yet get a moment to reach the tracker (Finish's wait on
            // the desktop), between the page's callbacks.
            if (run._windowed && !run._minimized) run._booted.engine->SetPaused(true);
            if (run._windowed) run._minimized = true;
            if (run.SendPendingProgress() || run._windowed) {
                run._leaveBy = std::chrono::steady_clock::now() + std::chrono::milliseconds(LastReportsWaitMs(run._windowed));
                return;
            }
        }
        run.EndInBrowser();
    }

    void EndInBrowser() {
        s_browserRun = nullptr;
        emscripten_cancel_main_loop();
        Finish();
        const int code = _exitCode;
        delete this;
        BrowserRunEnded(code);
    }

    std::optional<std::chrono::steady_clock::time_point> _leaveBy; // leaving: the last replies until then
    static inline GameRun* s_browserRun = nullptr; // the page's one run, while it plays
#endif

    // The app went to the background or came back: the engine's pause, once per change.
    void ApplyMinimized(bool minimized) {
        if (minimized == _minimized) return;
        _minimized = minimized;
        _booted.engine->SetPaused(_minimized);
        for (const auto& sink : _sinks) sink->PauseChanged(_minimized);
    }

    // Why the run ends before the next frame, if it does; passes the window's events on.
    std::optional<std::string> StopBeforeFrame() {
        if (g_stopRequested) return "quit";
        if (_windowed) {
            const Render::WindowEvents events = _window->PollEvents();
            if (events.quit) return "quit";
            if (events.contextLost) {
                _renderer->OnContextLost();
                if (!_renderer->Rebuild()) {
#ifdef __EMSCRIPTEN__
                    BrowserGraphicsFailed(); // the page says so and offers a reload
#endif
                }
            }
            if (events.focused) {
                _booted.engine->SetFocused(*events.focused);
                for (const auto& sink : _sinks) sink->FocusChanged(*events.focused);
            }
            if (events.minimized) ApplyMinimized(*events.minimized);
        }
        if (std::optional<std::string> ended = _clock->Ended(_booted.engine->FrameCount())) return ended;
        if (_run.games && _recorder->Ended() >= *_run.games) return "games";
        if (_run.maxSeconds && Platform::Time::GameTime() >= *_run.maxSeconds) return "max-seconds";
        return std::nullopt;
    }

    // One frame: the clock's input and time, the engine's step, the picture, the outputs while
    // the picture can be read back, the picture on the screen, then the outputs that follow it.
    // Why the run ends after it, if it does.
    std::optional<std::string> Frame() {
        Platform::Engine& engine = *_booted.engine;
        Platform::RenderSystem* render = _booted.render;
        FrameInfo info;
        info.frame = engine.FrameCount() + 1;
        info.dt = _clock->Next(engine, info.frame);
        bool picture = false;
        for (const auto& sink : _sinks) picture = sink->WantsPicture(info) || picture;
        _surface.BeginFrame(render, picture);
        info.dt = _clock->Run(engine, info.dt);
        info.unscaledDelta = Platform::Time::UnscaledDeltaTime();
        _surface.Present();
        info.drawn = render && render->LastRenderedFrame() == info.frame;
        const bool first = info.frame == 1;
        if (first && _renderer && info.drawn) {
            const Render::GlRenderer::StartTimes& times = _renderer->StartupTimes();
            _startup.Part("shader programs", times.programsMs);
            _startup.Part("fonts", times.fontsMs);
            _startup.Part("first draw calls", times.firstRenderMs);
        }
        if (first) _startup.Mark("first frame");
        for (const auto& sink : _sinks) {
            if (const auto done = sink->AfterFrame(info); !done) {
                Fail(1, done.Error());
                return "error";
            }
        }
        _surface.Show();
        for (const auto& sink : _sinks) sink->AfterShown(info);
        if (first) {
            _startup.Mark("outputs");
            if (_options.debugLog) _err << "roofshot: " << _startup.Text() << "\n";
        }
        if (engine.QuitRequested()) return Platform::Application::ExitCode() == 0 ? "quit" : "error";
        return std::nullopt;
    }

    // Progress uploads, at the run's end: true while one is in flight.
    bool SendPendingProgress() { return _service && _service->SendPendingProgress(); }

    // What is in flight, and the finished steps not sent yet, get a moment to reach the tracker
    // before the engine ends them (each request ends by its own time-out at the latest): a
    // player leaving a window waits no longer than LeavingNetworkWaitMs. Nothing of the game
    // runs meanwhile, so a headless run's frames stay as they were. In a browser the page's
    // callbacks did this before (replies arrive only between them).
    void SendLastReports() {
#ifndef __EMSCRIPTEN__
        using Clock = std::chrono::steady_clock;
        const auto until = Clock::now() + std::chrono::milliseconds(LastReportsWaitMs(_windowed));
        const auto left = [&] {
            return static_cast<int>(std::max<int64_t>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count()));
        };
        while (SendPendingProgress() && left() > 0) Platform::Http::Settle(left());
        if (_windowed) Platform::Http::Settle(left());
#endif
    }

    // Shuts the engine down and writes the report once the engine ran; releases what was opened.
    void Finish() {
        PhaseTimes shutdown("shut-down");
        const bool booted = _booted.engine != nullptr;
        nlohmann::json report;
        PlayEnd end;
        end.played = booted;
        end.reason = _exitReason;
        end.frames = _frames;
        for (const auto& sink : _sinks)
            if (const auto ended = sink->EndPlay(end); !ended && _exitCode == 0) Fail(1, ended.Error());
        // The window going away is the player leaving: a phone pauses an app before it ends it,
        // and the service client reports the session on that pause.
        shutdown.Mark("outputs ended");
        if (booted && _windowed && !_minimized) _booted.engine->SetPaused(true);
        if (booted) SendLastReports();
        shutdown.Mark("last reports");
        if (booted) {
            _booted.engine->Shutdown(true); // quit callbacks: dirty stats are saved
            report["games"] = _recorder->Games();
            if (_service) report["service"] = _service->Report();
            for (const auto& sink : _sinks) sink->Report(report);
            if (!ReportUnsavedStats(report, _err) && _exitCode == 0) _exitCode = 1;
        }
        for (const auto& sink : _sinks)
            if (const auto finished = sink->Finish(); !finished && _exitCode == 0) Fail(1, finished.Error());
        shutdown.Mark("engine and report");
        _sinks.clear();
        _surface = FrameSurface();
        if (_exitCode == 0 && !_run.videoFile.empty() && !_options.audioOut.empty()) {
            std::string error;
            if (!MuxAudio(_run.videoFile, _options.audioOut, error)) Fail(1, error);
        }
        shutdown.Mark("audio muxed");
        // The renderer's GPU objects go with the engine's systems, before the window and its context.
        _recorder.reset();
        _service.reset();
        _booted.autoplayer.reset();
        _booted.render = nullptr;
        _booted.engine.reset();
        _renderer.reset();
        _window.reset();
        shutdown.Mark("scene, renderer and GL context");
        if (_options.debugLog && booted) _err << "roofshot: " << shutdown.Text() << "\n";
        // What was set up for an engine that never started (the preferences) goes with the run.
        if (!booted) Platform::Engine::Idle().Clear();
        if (!_replayDataDir.empty() && _options.dataDir.empty()) {
            std::error_code ec;
            fs::remove_all(_replayDataDir, ec);
        }
        if (!booted) return;
        report["frames"] = _frames;
        report["game_seconds"] = _gameSeconds;
        report["wall_seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - _wallStart).count();
        report["exit"] = _exitReason;
        if (!_options.reportFile.empty() && !WriteReport(_options.reportFile, report, _err) && _exitCode == 0) _exitCode = 1;
    }

    const RunOptions _options; // a copy: a run in a browser outlives the caller's options
    RunOptions _run; // the options as this run applies them (the headless demo where no window opens)
    std::ostream& _err;
    const std::chrono::steady_clock::time_point _wallStart = std::chrono::steady_clock::now();
    PhaseTimes _startup{"start-up"}; // from here to the end of the first frame
    fs::path _assets;
    fs::path _dataDir;
    Platform::InputScript _script;
    std::unique_ptr<Render::GlWindow> _window;
    std::shared_ptr<Render::GlRenderer> _renderer;
    bool _pictures = false;
    bool _windowed = false;
    bool _minimized = false;
    FrameSurface _surface;
    std::unique_ptr<FrameClock> _clock;
    std::vector<std::unique_ptr<FrameSink>> _sinks; // in the order they take each frame
    std::optional<GameRecorder> _recorder;
    std::optional<KavroGM::KavGmDeploymentSettings> _serviceSettings;
    std::optional<ServiceRun> _service;
    Booted _booted;
    int _exitCode = 0;
    std::string _exitReason = "quit";
    int64_t _frames = 0;
    double _gameSeconds = 0;

    // Replays, records, video and the touch overlay.
    bool LoadReplay();
    bool StartFromRecordedPrefs();
    bool StartRecord();
    bool StartVideo();
    bool ShowTouches();

    std::optional<Replay> _replay;
    fs::path _replayDataDir; // the temporary data directory a replay runs in
};

bool GameRun::LoadReplay() {
    if (_options.replayFile.empty()) return true;
    std::string error;
    _replay = Replay::Load(_options.replayFile, error);
    if (!_replay) return Fail(2, error);
    const ReplayHeader& header = _replay->header;
    if (header.gameVersion != ROOFSHOT_VERSION_TEXT)
        _err << "roofshot: the record was made by version " << header.gameVersion << ", this is " << ROOFSHOT_VERSION_TEXT
             << "; it may play differently\n";
    // The record decides everything that makes the run; it stops where the record stops.
    _run.headless = true;
    _run.seed = header.seed;
    _run.width = header.width;
    _run.height = header.height;
    _run.autoplay = false;
    _run.games.reset();
    _run.maxSeconds.reset();
    if (_options.dataDir.empty()) {
        std::string pattern = (fs::temp_directory_path() / "roofshot-replay-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return Fail(1, "cannot create a temporary data directory for the replay");
        _replayDataDir = pattern;
    }
    return true;
}

// The preferences the recorded run started from, in place of whatever the data directory held.
bool GameRun::StartFromRecordedPrefs() {
    std::ostringstream out, errors;
    if (RunPrefsCommand({"clear"}, _dataDir, out, errors) != 0)
        return Fail(1, "cannot set up the replay's preferences: " + errors.str());
    for (const Platform::PrefEntry& entry : _replay->header.prefs)
        if (RunPrefsCommand({"set", entry.key, Platform::ToString(entry.type), entry.value}, _dataDir, out, errors) != 0)
            return Fail(2, "the record's preference " + entry.key + " cannot be set: " + errors.str());
    return true;
}

bool GameRun::StartRecord() {
    if (_options.recordFile.empty()) return true;
    ReplayHeader header;
    header.gameVersion = ROOFSHOT_VERSION_TEXT;
    header.seed = _run.seed;
    header.width = _window ? _window->DrawableWidth() : _run.width;
    header.height = _window ? _window->DrawableHeight() : _run.height;
    header.windowed = !_run.headless;
    header.prefs = Platform::Preferences::Store().List();
    std::string error;
    std::unique_ptr<RecordSink> record = RecordSink::Open(_options.recordFile, header, error);
    if (!record) return Fail(1, error);
    _sinks.push_back(std::move(record));
    return true;
}

bool GameRun::StartVideo() {
    if (_run.videoFile.empty()) return true;
    if (!_window) return Fail(1, "no picture to make a video of");
    std::string error;
    std::unique_ptr<VideoSink> video = VideoSink::Start(_run.videoFile, _run.videoFps, *_window, _windowed, error);
    if (!video) return Fail(1, error);
    _sinks.push_back(std::move(video));
    return true;
}

bool GameRun::ShowTouches() {
    if (_options.showTouches) TouchOverlay::Install();
    return true;
}

} // namespace

int RunGame(const RunOptions& options, std::ostream& out, std::ostream& err) {
    (void)out;
    g_stopRequested = false;
#ifdef __EMSCRIPTEN__
    const std::optional<int> code = GameRun::RunInBrowser(options, err);
    if (code) BrowserRunEnded(*code);
    return code.value_or(0);
#else
    return GameRun(options, err).Run();
#endif
}

} // namespace Roofshot::App

#ifdef __EMSCRIPTEN__
extern "C" EMSCRIPTEN_KEEPALIVE void roofshot_page_visibility(int hidden) {
    Roofshot::App::GameRun::PageVisibilityChanged(hidden != 0);
}
#endif
