#pragma once
// Live quality tuning: picks, once per installation, a graphics quality setting (1..10) that lets
// the device reach its frame-rate target, and remembers it. The setting comes from the one stored
// by an earlier tuning, else from the tracker's initialisation answer, else from a quick
// frame-rate measurement at start-up; snapshots (TakeSnapshot, then ApplyResult) refine it. When
// tuning ends the result is stored and reported to the tracker ("/performance").
//
// What a setting means is up to the subscriber of QualitySettingsApplied (the scene controller
// scales the screen). The frame loop reads FrameRateLimit and VSync: the pace the engine should
// keep once a setting is in force.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/KavLog.h"
#include "platform/core/Event.h"
#include "platform/core/Routine.h"
#include "service_client/KavGmFpsSampler.h"
#include "service_client/KavGmGameSettings.h"
#include "service_client/KavGmHelper.h"

namespace KavroGM {

enum class LiveTuneSource : int32_t { None = 0, Remote = 1, Runtime = 2 };

const char* ToString(LiveTuneSource source);

class KavGmLiveTune {
public:
    KavGmLiveTune();
    virtual ~KavGmLiveTune() = default;
    KavGmLiveTune(const KavGmLiveTune&) = delete;
    KavGmLiveTune& operator=(const KavGmLiveTune&) = delete;

    static constexpr int32_t SampleRate = 10;
    static constexpr const char* QualitySettingKey = "qualitySetting";
    static constexpr const char* LiveTuneEnabledKey = "LiveTuneEnabled";
    static constexpr const char* PerformancePath = "/performance";
    static constexpr int32_t MinQualitySetting = 1;
    static constexpr int32_t MaxQualitySetting = 10;

    // Raised with the setting each time one is put in force.
    Platform::Event<int> QualitySettingsApplied;
    // Raised when tuning ends: (final setting, final frame rate, where the setting came from).
    Platform::Event<int, int, LiveTuneSource> TuningCompleted;

    bool IsTuningCompleted = false;

    // True only when the tracker's game settings allow tuning and the player's switch is on.
    bool IsLiveTuneEnabled();
    // Stores the player's switch under "LiveTuneEnabled".
    void SetIsLiveTuneEnabled(bool enabled);

    int InitialWidth() const { return _initialWidth; }
    int InitialHeight() const { return _initialHeight; }

    // One short measurement at the current setting and a one-step decision.
    void QuickTune();
    // Measures for `duration` seconds (at least 1/SampleRate) and keeps the result for ApplyResult.
    void TakeSnapshot(float duration);
    // Decides on the last snapshot.
    void ApplyResult();
    // Sends a performance report to the tracker (a routine under its default key).
    void ReportPerformance(int32_t qualitySetting, int32_t initialFps, int32_t finalFps);

    // The engine's pace once a setting is in force: the frame rate to keep (-1: the platform's
    // own), and whether vertical sync stays on.
    int32_t FrameRateLimit() const { return _frameRateLimit; }
    bool VSync() const { return _vSync; }
    // The setting in force once one was applied; 0 before.
    int32_t AppliedQualitySetting() const { return _appliedSetting; }
    int32_t CurrentQualitySetting() const { return _currentSetting; }
    int32_t TargetFrameRate() const { return _targetFrameRate; }
    int32_t InitialFrameRate() const { return _initialFrameRate; }
    LiveTuneSource Source() const { return _source; }

    // The setting for a measured average against a target: average x 9 / target + 1, to the
    // nearest integer (halves to the even one), within 1..10.
    static int32_t CalculateSetting(float averageFps, int32_t targetFrameRate);

    KavroLog::KavLog Log{"KavGmLiveTune", KavroLog::DebugLevels::Debug};

protected:
    // Puts a setting in force.
    virtual void SetQualitySetting(int32_t qualitySetting);

private:
    void OnInitialized(const KavGmParameters& parameters, const KavGmGameSettings& gameSettings);
    void Configure();
    void TryServerSetting(const KavGmParameters& parameters);
    void ApplyReceivedSetting(int32_t qualitySetting);
    bool IsTunable();
    void OnQuickTuneSample(float averageFps);
    void OnSnapshot(float averageFps);
    void Apply(int32_t qualitySetting);
    void Finish(int32_t qualitySetting);
    void RecordSample(float averageFps);
    static Platform::Routine PerformanceReport(KavroLog::KavLog log, int32_t qualitySetting, int32_t initialFps, int32_t finalFps);

    int32_t _enabledFlag = -1;
    bool _enabledFromGameSettings = false;
    LiveTuneSource _source = LiveTuneSource::None;
    int32_t _receivedSetting = 0;
    int32_t _targetFrameRate = 60;
    // Setting -> average frame rate, in the order first measured; a new measurement replaces the old.
    std::vector<std::pair<int32_t, float>> _previousSamples;
    KavGmFpsSampler _sampler;
    int32_t _initialWidth = 0;
    int32_t _initialHeight = 0;
    int32_t _initialFrameRate = -1;
    float _fpsOnPreviousSnapshot = -1;
    float _fpsOnLastSnapshot = -1;
    bool _waitingForResult = false;
    bool _configApplied = false;
    int32_t _previousSetting = 10;
    int32_t _currentSetting = 10;
    int32_t _minInitialFpsLimit = 20;

    int32_t _frameRateLimit = -1;
    bool _vSync = true;
    int32_t _appliedSetting = 0;
    // Callbacks that run later (fixed step, measurements) check it: the tuner may be gone.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace KavroGM
