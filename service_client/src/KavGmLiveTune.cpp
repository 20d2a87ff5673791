/*
 * Searches for a quality setting at which the device holds the target frame rate, then stores and
 * reports it. Configure takes a stored setting first, then one from the server, and otherwise
 * measures with QuickTune. After that the work alternates: TakeSnapshot measures the current
 * setting, and ApplyResult compares the last two measurements and either moves the setting or
 * finishes. _waitingForResult enforces that alternation and IsTuningCompleted ends it. Finish
 * writes the setting to Preferences, so the next run starts with tuning already completed.
 */
#include "service_client/KavGmLiveTune.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "TextForm.h"
#include "foundation/CoroutineController.h"
#include "foundation/InternetConnectionController.h"
#include "platform/core/Screen.h"
#include "platform/os/Http.h"
#include "platform/os/Preferences.h"
#include "service_client/KavGm.h"
#include "service_client/KavGmRequestLog.h"

namespace KavroGM {

namespace {

std::string F(float value) { return Detail::FormatFloat(value); }
std::string I(int64_t value) { return std::to_string(value); }

// A frame rate with its fraction dropped; rates beyond any display stay within range.
int32_t Whole(float fps) {
    // -1 also marks a rate that was not measured. The check comes before the cast because
    // converting NaN to an integer is undefined. 59.9 becomes 59.
    if (!std::isfinite(fps)) return -1;
    return static_cast<int32_t>(std::clamp(fps, -1.0f, 100000.0f));
}

// A measured average that can be acted on.
bool Usable(float averageFps) { return std::isfinite(averageFps) && averageFps > 0; }

// "{0} ... {1}" with the arguments in place, in order.
std::string Format(std::string text, std::initializer_list<std::string> arguments) {
    size_t index = 0;
    for (const std::string& argument : arguments) {
        const std::string slot = "{" + std::to_string(index++) + "}";
        const size_t at = text.find(slot);
        if (at != std::string::npos) text.replace(at, slot.size(), argument);
    }
    return text;
}

// A request that never answers would hold the report's key for good.
constexpr int PerformanceTimeoutMs = 10000;

} // namespace

const char* ToString(LiveTuneSource source) {
    switch (source) {
    case LiveTuneSource::None: return "None";
    case LiveTuneSource::Remote: return "Remote";
    case LiveTuneSource::Runtime: return "Runtime";
    }
    return "Unknown";
}

KavGmLiveTune::KavGmLiveTune()
    : _initialWidth(Platform::Screen::width()), _initialHeight(Platform::Screen::height()) {
    std::weak_ptr<bool> alive = _alive;
    // The callback may come after this object is gone, so it checks the weak pointer before using
    // any member. The same guard protects the other deferred calls here.
    KavGm::DoAfterInitialized([this, alive](const KavGmParameters& parameters, const KavGmGameSettings& gameSettings) {
        if (!alive.expired()) OnInitialized(parameters, gameSettings);
    });
}

// Both the local switch and the game settings have to allow tuning. _enabledFlag is -1 until the
// preference has been read; a missing key counts as on, and a stored value other than 1 as off.
bool KavGmLiveTune::IsLiveTuneEnabled() {
    if (_enabledFlag == -1) {
        if (!Platform::Preferences::HasKey(LiveTuneEnabledKey)) {
            _enabledFlag = 1;
            return _enabledFromGameSettings;
        }
        _enabledFlag = Platform::Preferences::GetInt(LiveTuneEnabledKey, 0);
    }
    return _enabledFlag == 1 && _enabledFromGameSettings;
}

// Changes the local switch only; when the game settings disallow tuning, it stays off.
void KavGmLiveTune::SetIsLiveTuneEnabled(bool enabled) {
    _enabledFlag = enabled ? 1 : 0;
    Platform::Preferences::SetInt(LiveTuneEnabledKey, _enabledFlag);
}

void KavGmLiveTune::OnInitialized(const KavGmParameters&, const KavGmGameSettings& gameSettings) {
    _enabledFromGameSettings = gameSettings.LiveTuneEnabled();
    if (!IsLiveTuneEnabled()) return;
    // The size is read again because these values are the base from which the resolution for a
    // setting is scaled.
    _initialWidth = Platform::Screen::width();
    _initialHeight = Platform::Screen::height();
    _source = LiveTuneSource::None;
    std::weak_ptr<bool> alive = _alive;
    KavroCoroutine::CoroutineController::DoAfterFixedUpdate([this, alive] {
        if (!alive.expired()) Configure();
    });
}

void KavGmLiveTune::Configure() {
    const int32_t stored = Platform::Preferences::GetInt(QualitySettingKey, -1);
    // A value of 0 or more comes from an earlier Finish, so tuning is marked completed and neither
    // the server nor a measurement is consulted.
    if (stored >= 0) {
        _receivedSetting = stored;
        IsTuningCompleted = true;
        Log.Debug("Local Config will be applied. QualitySetting: " + I(stored));
        ApplyReceivedSetting(stored);
        _configApplied = true;
        return;
    }
    if (!KavroUtils::InternetConnectionController::HasConnection()) {
        QuickTune();
        return;
    }
    std::weak_ptr<bool> alive = _alive;
    // Used here to get at the server's parameters, which Configure does not receive itself.
    KavGm::DoAfterInitialized([this, alive](const KavGmParameters& parameters, const KavGmGameSettings&) {
        if (!alive.expired()) TryServerSetting(parameters);
    });
}

void KavGmLiveTune::TryServerSetting(const KavGmParameters& parameters) {
    const auto it = parameters.find(QualitySettingKey);
    if (it == parameters.end()) {
        Log.Debug("Server did NOT return any QualitySetting");
        QuickTune();
        return;
    }
    const auto value = Detail::ParseInt32(Detail::TextForm(it->second));
    if (!value) {
        Log.Error("Server returned MALFORMED QualitySetting");
        QuickTune();
        return;
    }
    // Unlike a stored setting, a server setting does not complete tuning: snapshots may still move
    // it. Finish compares against _receivedSetting to tell whether they did.
    _source = LiveTuneSource::Remote;
    _receivedSetting = *value;
    Log.Debug("Received QualitySetting from Server. QualitySetting: " + I(*value));
    ApplyReceivedSetting(*value);
    _configApplied = true;
}

void KavGmLiveTune::ApplyReceivedSetting(int32_t qualitySetting) {
    Log.Info("Config will be applied. QualitySetting: " + I(qualitySetting));
    SetQualitySetting(qualitySetting);
}

// Refuses a new measurement while an earlier result is waiting, so that ApplyResult does not lose
// it.
bool KavGmLiveTune::IsTunable() {
    if (!IsLiveTuneEnabled()) {
        Log.Debug("LiveTune is DISABLED");
        return false;
    }
    if (IsTuningCompleted) {
        Log.Debug("Tuning is already completed");
        return false;
    }
    if (_waitingForResult) {
        Log.Warning("There is unapplied results. Snapshot will NOT be taken");
        return false;
    }
    return true;
}

// Maps the reached share of the target linearly onto settings from 1 up to 10 at the full target.
// With a target of 60, an average of 40 gives 40 * 9 / 60 + 1 = 7.
int32_t KavGmLiveTune::CalculateSetting(float averageFps, int32_t targetFrameRate) {
    if (targetFrameRate <= 0 || !std::isfinite(averageFps)) return MinQualitySetting;
    const float value = averageFps * 9.0f / static_cast<float>(targetFrameRate) + 1.0f;
    // The wide clamp keeps the value within integer range before the cast; the one below applies
    // the real limits.
    const float rounded = std::nearbyint(std::clamp(value, 0.0f, 100.0f));
    return std::clamp(static_cast<int32_t>(rounded), MinQualitySetting, MaxQualitySetting);
}

// Keeps one entry per setting, the newest. The rate is filed under _currentSetting, so this must
// run before the setting changes. SetQualitySetting relies on these entries to notice that it is
// going back.
void KavGmLiveTune::RecordSample(float averageFps) {
    for (auto& [setting, fps] : _previousSamples)
        if (setting == _currentSetting) {
            fps = averageFps;
            return;
        }
    _previousSamples.emplace_back(_currentSetting, averageFps);
}

void KavGmLiveTune::QuickTune() {
    if (!IsTunable()) return;
    Log.Debug("QuickTune is started. Taking sample");
    std::weak_ptr<bool> alive = _alive;
    // 30 samples at 15 a second take at least two seconds.
    _sampler.TakeSample(30, 15, [this, alive](float averageFps) {
        if (!alive.expired()) OnQuickTuneSample(averageFps);
    });
}

void KavGmLiveTune::OnQuickTuneSample(float avg) {
    if (!Usable(avg)) {
        Log.Error("QuickTune measured no frame rate (" + F(avg) + "); the setting stays");
        return;
    }
    // A measurement that ends after tuning did must not move the final setting.
    if (IsTuningCompleted) {
        Log.Debug("Tuning is already completed");
        return;
    }
    RecordSample(avg);
    // Above three quarters of the target the setting stays. With a target of 60, an average of 46
    // changes nothing, while 45 goes on and gives 7.75, rounded to 8.
    if (avg / static_cast<float>(_targetFrameRate) > 0.75f) {
        Log.Debug("Average FPS: " + F(avg) + ", No need to QuickTune!");
        return;
    }
    // Set only when QuickTune acts; otherwise the first snapshot may fill it in.
    _initialFrameRate = Whole(avg);
    const int32_t setting = CalculateSetting(avg, _targetFrameRate);
    Log.Debug("QuickTune is finished. Average FPS: " + F(avg) + ", QualitySetting: " + I(setting));
    SetQualitySetting(setting);
}

void KavGmLiveTune::TakeSnapshot(float duration) {
    if (!IsTunable()) return;
    const float samples = duration * static_cast<float>(SampleRate);
    // Fewer than one sample would be refused by the sampler, and the upper bound keeps the cast
    // below in range. The cast drops the fraction: 0.25 s at 10 samples a second gives 2.5, so 2
    // samples.
    if (!std::isfinite(samples) || samples < 1.0f || samples > 1e6f) {
        Log.Error("A snapshot lasts at least 1/" + I(SampleRate) + " s; duration: " + F(duration) + ". Snapshot will NOT be taken");
        return;
    }
    Log.Debug("Taking Snapshot");
    std::weak_ptr<bool> alive = _alive;
    _sampler.TakeSample(static_cast<int32_t>(samples), SampleRate, [this, alive](float averageFps) {
        if (!alive.expired()) OnSnapshot(averageFps);
    });
}

void KavGmLiveTune::OnSnapshot(float avg) {
    if (!Usable(avg)) {
        Log.Error("The snapshot measured no frame rate (" + F(avg) + "); nothing to apply");
        return;
    }
    Log.Debug("## Average FPS: " + F(avg));
    RecordSample(avg);
    // Only the first measurement counts as the initial rate: no snapshot rate has been kept yet
    // and QuickTune has not set one.
    if (_fpsOnLastSnapshot < std::numeric_limits<float>::denorm_min() && _initialFrameRate == -1) {
        _initialFrameRate = Whole(avg);
        Log.Debug("Initial FPS: " + I(_initialFrameRate));
    }
    // The older rate has to be moved before it is overwritten, since ApplyResult judges by the
    // difference between the two.
    _fpsOnPreviousSnapshot = _fpsOnLastSnapshot;
    _fpsOnLastSnapshot = avg;
    _waitingForResult = true;
}

void KavGmLiveTune::ApplyResult() {
    if (IsTuningCompleted) {
        Log.Debug("Tuning is already completed");
        return;
    }
    if (!_waitingForResult) {
        Log.Debug("No Snapshot to Apply");
        return;
    }
    // A negative previous rate means there is nothing to compare with. The first snapshot after a
    // given setting serves as the baseline, and clearing the flag lets the next one be taken.
    if (_configApplied && _fpsOnPreviousSnapshot < 0) {
        Log.Debug("Config applied but previous snapshot is NOT available. Wait for next capture.");
        _waitingForResult = false;
        return;
    }
    _waitingForResult = false;
    const float last = _fpsOnLastSnapshot, prev = _fpsOnPreviousSnapshot;
    const auto limit = static_cast<float>(_minInitialFpsLimit);
    // Slow devices aim for 30 from here on. With a limit of 20, a rate of 18 lowers the target at
    // any setting, and a rate of 35 does so only at setting 5 or below.
    if (last <= limit || (_currentSetting <= 5 && last <= 2 * limit)) _targetFrameRate = 30;

    const float ratio = last / static_cast<float>(_targetFrameRate);
    // Both figures are shares of the target. With a target of 60, a last rate of 48 and a previous
    // one of 36, the ratio is 0.8 and the increase 0.2.
    const float increase = (last - prev) / static_cast<float>(_targetFrameRate);
    Log.Debug(Format("FpsToTarget: {0},\nIncreaseInLastTry: {1},\nFpsOnPreviousSnapshot: {2},\nCurrentQualitySetting: {3}",
                     {F(ratio), F(increase), F(prev), I(_currentSetting)}));
    // Halves round to the even number in the default rounding mode: 8 and 5 give 6.5 and so 6,
    // while 5 and 6 give 5.5 and also 6. The midpoint can therefore equal the current setting, and
    // the branches below then step by one to force a move.
    const auto mid = static_cast<int32_t>(std::nearbyint(static_cast<float>(_previousSetting + _currentSetting) * 0.5f));
    const double r = ratio, inc = increase;

    // A jump this large suggests the last step went too far down, so a setting in between is
    // tried. A negative previous rate would inflate the increase, hence the check on prev.
    if (ratio > 0.9f && r > 0.95 && inc > 0.3 && prev >= 0) {
        Log.Debug("Target FPS is reached. But There was too big difference try higher value");
        SetQualitySetting(mid == _currentSetting ? _currentSetting + 1 : mid);
    } else if (ratio > 0.9f) {
        // With a target of 60 this means more than 54 frames a second.
        Log.Debug("Target FPS is reached");
        Finish(_currentSetting);
    } else if (std::fabs(inc) < 0.05) {
        // A change of under 5 percent of the target, 3 frames at 60, ends the search even though
        // the target was not reached.
        Log.Debug("Nothing changed on last try, stay! targetFrameRate:" + F(last));
        Finish(_currentSetting);
    } else if (inc < -0.2) {
        Log.Debug("Gone too bad, try lower value");
        SetQualitySetting(mid == _currentSetting ? _currentSetting - 1 : mid);
    } else if (inc < -0.05) {
        // A loss between 5 and 20 percent of the target, 3 to 12 frames at 60, is taken as a sign
        // that the previous setting was the better one.
        Log.Debug("Gone a little bad, go back and stay");
        SetQualitySetting(_previousSetting);
        // Going back may land on a measured setting, which already finishes: finish only once.
        if (!IsTuningCompleted) Finish(_currentSetting);
    } else {
        Log.Debug("Got better");
        // Better, but still at or below 90 percent of the target, so the setting must go down by
        // at least one. At setting 7 with a rate of 48 and a target of 60 the formula gives 8,
        // which is not lower, so 6 is tried. A first snapshot without a previous rate can also end
        // up here.
        const int32_t calculated = CalculateSetting(last, _targetFrameRate);
        SetQualitySetting(calculated < _currentSetting ? calculated : _currentSetting - 1);
    }
}

// Moves to the clamped setting and remembers the one before it for ApplyResult. Requesting the
// current setting only applies it again and leaves the history alone. Requesting one that was
// already measured would go round in circles, so the best sample is taken instead and tuning
// finishes.
void KavGmLiveTune::SetQualitySetting(int32_t qualitySetting) {
    int32_t setting = std::clamp(qualitySetting, MinQualitySetting, MaxQualitySetting);
    if (setting == _currentSetting) {
        Apply(_currentSetting);
        return;
    }
    bool loop = false;
    const bool measured = std::any_of(_previousSamples.begin(), _previousSamples.end(),
                                      [setting](const auto& sample) { return sample.first == setting; });
    if (measured) {
        Log.Debug("We are in a loop, choose best sample and continue");
        int32_t bestSetting = 0;
        float bestFps = 0;
        // With samples of 40 at setting 8 and 52 at setting 5, a request for 8 ends at 5. The
        // comparison is strict, so the earlier entry wins a tie.
        for (const auto& [s, fps] : _previousSamples)
            if (fps > bestFps) {
                bestSetting = s;
                bestFps = fps;
            }
        Log.Debug("## BEST SAMPLE: QualitySetting: " + I(bestSetting) + ", FPS: " + F(bestFps));
        // Samples are positive rates, so a best one exists; without one the requested setting stays.
        if (bestSetting >= MinQualitySetting) {
            setting = bestSetting;
            // Finish reports and paces by this rate, so it has to belong to the chosen setting,
            // not to the last one measured.
            _fpsOnLastSnapshot = bestFps;
        }
        loop = true;
    }
    Log.Debug("Set QualitySetting: " + I(setting));
    // The old value must be saved before _currentSetting is overwritten.
    _previousSetting = _currentSetting;
    _currentSetting = setting;
    Apply(setting);
    if (loop) Finish(setting);
}

// Raises the event even when the setting is unchanged, so listeners must cope with repeats.
void KavGmLiveTune::Apply(int32_t qualitySetting) {
    _frameRateLimit = _targetFrameRate;
    _vSync = false;
    _appliedSetting = qualitySetting;
    QualitySettingsApplied.Raise(qualitySetting);
}

void KavGmLiveTune::Finish(int32_t qualitySetting) {
    // Set before the event below, so a listener that asks for another measurement is turned down.
    IsTuningCompleted = true;
    Log.Info("Best value for Quality Setting is: " + I(qualitySetting) + ", best FPS available: " + F(_fpsOnLastSnapshot));
    // Configure reads this key in the next run and then skips tuning.
    Platform::Preferences::SetInt(QualitySettingKey, qualitySetting);
    const int32_t finalFps = Whole(_fpsOnLastSnapshot);
    // Without a measured rate the pace stays at the target rather than "no limit".
    if (finalFps >= 1) _frameRateLimit = finalFps;
    // If tuning ended on the setting that was received, the source stays as it was; any other
    // setting was found at run time.
    if (qualitySetting != _receivedSetting) _source = LiveTuneSource::Runtime;
    ReportPerformance(qualitySetting, _initialFrameRate, finalFps);
    TuningCompleted.Raise(qualitySetting, finalFps, _source);
}

void KavGmLiveTune::ReportPerformance(int32_t qualitySetting, int32_t initialFps, int32_t finalFps) {
    KavroCoroutine::CoroutineController::StartCoroutine(
        PerformanceReport(Log, qualitySetting, initialFps, finalFps).DeclaredBy("KavGmLiveTune"));
}

// The parameters are taken by value because the coroutine keeps them in its own frame across the
// wait, when the caller's variables are gone.
Platform::Routine KavGmLiveTune::PerformanceReport(KavroLog::KavLog log, int32_t qualitySetting, int32_t initialFps,
                                                   int32_t finalFps) {
    const std::shared_ptr<KavGmConfig> config = KavGm::Config();
    if (!KavGm::IsInitialized() || !config) {
        log.Error("KavGm is NOT Initialized yet!");
        co_return;
    }
    log.Debug(Format("PerformanceReport:\nplayerId:{0}\ngameId: {1}\nqualitySetting: {2}\ninitialFps: {3}\nfinalFps: {4}",
                     {I(KavGm::PlayerId()), I(config->GameId()), I(qualitySetting), I(initialFps), I(finalFps)}));
    Platform::HttpForm form = KavGm::CreateRequest();
    form.emplace_back("deviceModel", config->DeviceModel());
    form.emplace_back("deviceOs", config->DeviceOs());
    form.emplace_back("qualitySetting", I(qualitySetting));
    form.emplace_back("initialFps", I(initialFps));
    form.emplace_back("finalFps", I(finalFps));
    Platform::HttpOptions options;
    options.timeoutMs = PerformanceTimeoutMs;
    options.chunkedTransfer = false;
    options.useHttpContinue = false;
    auto request = Platform::Http::PostForm(KavGm::KavGmTrackerUrl() + PerformancePath, form, options);
    KavGmRequestLog::Sent(PerformancePath, false);
    auto done = Platform::WaitForRequest(request);
    // The coroutine pauses here until the request has ended, so the response must not be read
    // earlier.
    co_yield std::move(done);

    if (request->ResponseCode() != 200) {
        KavGmRequestLog::Failed(PerformancePath);
        // A network error has no useful body, so its error text is logged; otherwise the server's
        // answer is.
        const std::string& why = request->IsNetworkError() ? request->Error() : request->Text();
        log.Error(Format("Performance report REJECTED! responseCode: {0} errorCode: {1}",
                         {I(request->ResponseCode()), KavGmHelper::ForLog(why)}));
        co_return;
    }
    std::optional<KavGmParameters> parameters;
    // Status 200 is not enough: the body can still carry a nonzero return code, which
    // GetServerResult logs itself.
    if (KavGmHelper::GetServerResult(request->Text(), parameters)) log.Info("Performance report is sent!");
    else KavGmRequestLog::Failed(PerformancePath);
}

} // namespace KavroGM
