#include "foundation/CoroutineController.h"

#include "foundation/CoroutineWorker.h"
#include "foundation/KavLog.h"
#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"

namespace KavroCoroutine {

using Platform::Routine;

namespace {

KavroLog::KavLog& Log() {
    // With this threshold the Debug (5) and Info (10) messages below stay unwritten even when the
    // debug switch is on; Error (40) passes.
    static KavroLog::KavLog log("CoroutineController", KavroLog::DebugLevels::Warning);
    return log;
}

// One-shot routines behind the delayed actions; parameters by value, as routines must.
Routine WaitThenInvoke(float seconds, bool realTime, std::function<void()> action) {
    if (realTime) co_yield Platform::WaitForSecondsRealtime(seconds);
    else co_yield Platform::WaitForSeconds(seconds);
    if (action) action();
}

Routine WaitForConditionThenInvoke(std::function<bool()> predicate, std::function<void()> action) {
    co_yield Platform::WaitUntil(std::move(predicate));
    if (action) action();
}

struct Statics {
    std::unordered_map<std::string, KavCoroutinePtr> registry;
    Platform::Event<const KavCoroutinePtr&> started;
    Platform::Event<const KavCoroutinePtr&, bool> finished;
};

// The routines of this run of the engine.
Statics& GetStatics() { return Platform::Service<Statics>(); }

// Routines run in an engine's frames; without one a routine would wait for ever, so it is refused.
bool StartOnHost(Routine routine, const std::string& what) {
    if (auto* worker = CoroutineWorker::Instance()) {
        worker->StartRoutine(std::move(routine));
        return true;
    }
    // On the engine log, not the tagged logger: this must be seen with the debug switch off too.
    Platform::EngineLog::Error("[CoroutineController] : No engine is running: " + what +
                               " is NOT started. Start it once the engine exists.");
    return false;
}

} // namespace

std::unordered_map<std::string, KavCoroutinePtr>& CoroutineController::Registry() { return GetStatics().registry; }
Platform::Event<const KavCoroutinePtr&>& CoroutineController::CoroutineStarted() { return GetStatics().started; }
Platform::Event<const KavCoroutinePtr&, bool>& CoroutineController::CoroutineFinished() { return GetStatics().finished; }

void CoroutineController::StartCoroutine(Routine routine, bool overrideIfExists, FinishedCallback onFinished) {
    StartCoroutine(std::move(routine), Key(), overrideIfExists, std::move(onFinished));
}

void CoroutineController::StartCoroutine(Routine routine, const Key& key, bool overrideIfExists, FinishedCallback onFinished) {
    // Without an explicit key the routine's own default key is used. It is read here because the
    // routine is moved away further down.
    const std::string k = key ? *key : routine.DefaultKey();
    if (Registry().count(k)) {
        if (!overrideIfExists) {
            Log().Error("Coroutine ALREADY exists! Key: " + k +
                        "\nHint: You can override it or if you want multiple instances then give this coroutine a key!");
            return;
        }
        Log().Info("Coroutine already exists! It will be OVERRIDEN! Key: " + k);
        // Frees the key before the new start. The old routine's callback still comes later, with
        // stopped = true, when its wrapper is next resumed.
        StopCoroutine(k);
    }
    InnerStart(std::move(routine), k, std::move(onFinished));
}

void CoroutineController::InnerStart(Routine routine, const std::string& key, FinishedCallback onFinished) {
    // Checked before the key is taken: a refused routine leaves its key free for a later start.
    if (!CoroutineWorker::Instance()) {
        Platform::EngineLog::Error("[CoroutineController] : No engine is running: coroutine " + key +
                                   " is NOT started. Start it once the engine exists.");
        return;
    }
    Log().Debug("Coroutine will be started. Key: " + key);
    auto coroutine = std::make_shared<KavCoroutine>(key, std::move(routine), std::move(onFinished));
    coroutine->Finished.Subscribe(&CoroutineController::OnCoroutineFinished);
    // Starting before registering works because the wrapper yields once before it touches the
    // caller's routine, so it cannot finish before its entry exists.
    coroutine->Start();
    Registry()[key] = coroutine;
    CoroutineStarted().Raise(coroutine);
}

void CoroutineController::OnCoroutineFinished(const KavCoroutinePtr& coroutine, bool stopped) {
    coroutine->Finished.Unsubscribe(&CoroutineController::OnCoroutineFinished);
    // StopCoroutine has already erased the entry and raised CoroutineFinished. Going on would
    // report the end twice or meet a newer routine under the same key.
    if (stopped) return;
    auto& registry = Registry();
    auto it = registry.find(coroutine->Key);
    // A newer routine under the same key is not this one's entry.
    if (it == registry.end() || it->second != coroutine) {
        Log().Error("Coroutine does NOT exist! Key: " + coroutine->Key);
        return;
    }
    // An own reference keeps the object alive while its entry is erased and the subscribers run.
    KavCoroutinePtr keep = coroutine;
    registry.erase(it);
    CoroutineFinished().Raise(keep, false);
}

void CoroutineController::StopCoroutine(const std::string& key) {
    auto& registry = Registry();
    auto it = registry.find(key);
    if (it == registry.end()) {
        Log().Error("Coroutine does NOT exist! Key: " + key);
        return;
    }
    // Copied out of the map because the erase below drops the registry's reference, while the
    // event still needs the object.
    KavCoroutinePtr coroutine = it->second;
    coroutine->Stop();
    registry.erase(it);
    CoroutineFinished().Raise(coroutine, true);
    Log().Debug("Coroutine is STOPPED! Key: " + key);
}

void CoroutineController::StopCoroutine(const Routine& routine) {
    if (!routine.Valid()) return;
    // Finds the entry by default key only, so a routine started under an explicit key has to be
    // stopped by that key.
    StopCoroutine(routine.DefaultKey());
}

bool CoroutineController::IsCoroutineRunning(const std::string& key) {
    auto& registry = Registry();
    auto it = registry.find(key);
    // Being registered is not enough: while the completion callback of a naturally ended routine
    // runs, its entry is still there but Running() is already false.
    return it != registry.end() && it->second->Running();
}

bool CoroutineController::IsCoroutineRunning(const Routine& routine) { return IsCoroutineRunning(routine.DefaultKey()); }

void CoroutineController::DoAfterGivenTime(float time, std::function<void()> actionToInvoke, const Key& key,
                                           bool overrideIfExists, bool ignoreTimeScale) {
    Routine routine = WaitThenInvoke(time, ignoreTimeScale, std::move(actionToInvoke));
    // A keyless action bypasses the registry: it cannot be stopped or queried by key, raises no
    // started or finished event, and overrideIfExists has no effect on it.
    if (!key) {
        StartOnHost(std::move(routine), "a delayed action");
        return;
    }
    StartCoroutine(std::move(routine), key, overrideIfExists);
}

void CoroutineController::DoAfterFixedUpdate(std::function<void()> actionToInvoke, const Key& key, bool ignoreTimeScale) {
    // Waits for the length of one fixed step, read at the time of the call, rather than for the
    // fixed update itself.
    Routine routine = WaitThenInvoke(Platform::Time::FixedDeltaTime(), ignoreTimeScale, std::move(actionToInvoke));
    if (!key) {
        StartOnHost(std::move(routine), "a delayed action");
        return;
    }
    // InnerStart does not look for an existing entry. If the key is taken, the new routine
    // replaces the entry without stopping the earlier one, whose action still runs.
    InnerStart(std::move(routine), *key, {});
}

void CoroutineController::DoAfterCondition(std::function<bool()> predicate, std::function<void()> actionToInvoke, const Key& key) {
    Routine routine = WaitForConditionThenInvoke(std::move(predicate), std::move(actionToInvoke));
    if (!key) {
        StartOnHost(std::move(routine), "a delayed action");
        return;
    }
    InnerStart(std::move(routine), *key, {});
}

// --- KavCoroutine ---

KavCoroutine::KavCoroutine(std::string key, Routine routine, FinishedCallback callback)
    : Callback(std::move(callback)), Key(std::move(key)), _routine(std::move(routine)) {}

void KavCoroutine::Start() {
    _running = true;
    // shared_from_this requires that a shared_ptr already owns the object, as InnerStart arranges
    // with make_shared.
    StartOnHost(Wrapper(shared_from_this()), "coroutine " + Key);
}

void KavCoroutine::Stop() {
    _running = false;
    _stopped = true;
}

// Drives the caller's routine one step per resumption and passes each of its waits on to the host.
// Holding self by value keeps the object alive after the registry has let go of it. A stop during
// a long wait is noticed only when the host resumes the wrapper.
Routine KavCoroutine::Wrapper(KavCoroutinePtr self) {
    co_yield nullptr; // the caller's routine begins on the next frame
    while (self->_running) {
        if (self->_routine.Valid() && self->_routine.MoveNext()) {
            Platform::WaitInstruction wait = std::move(self->_routine.Current());
            co_yield std::move(wait);
        } else {
            self->_running = false;
        }
    }
    // Taken from _stopped rather than _running, which is false after a natural end too. A routine
    // that stops itself during its last step therefore counts as stopped.
    const bool stopped = self->_stopped;
    // Runs before Finished is raised, so after a natural end the key is still registered here:
    // starting the same key from the callback without override is refused.
    if (self->Callback) self->Callback(stopped);
    self->Finished.Raise(self, stopped);
}

// --- CoroutineWorker ---

namespace {
Platform::Ref<CoroutineWorker>& WorkerInstance() {
    static Platform::Ref<CoroutineWorker> instance;
    return instance;
}
} // namespace

CoroutineWorker* CoroutineWorker::Instance() {
    auto& instance = WorkerInstance();
    if (CoroutineWorker* live = instance.Get()) return live;
    // The host object is created on first use and again if the previous worker is gone; without an
    // engine the answer is nullptr, which callers must check.
    Platform::Engine* engine = Platform::Engine::Current();
    if (!engine) return nullptr;
    Platform::GameObject* go = engine->GetScene().CreateGameObject("_CoroutineWorker");
    engine->GetScene().DontDestroyOnLoad(go);
    instance = go->AddComponent<CoroutineWorker>();
    return instance.Get();
}

void CoroutineWorker::Awake() {
    CoroutineController::CoroutineStarted().Subscribe(this, &CoroutineWorker::OnStarted);
    CoroutineController::CoroutineFinished().Subscribe(this, &CoroutineWorker::OnFinished);
}

void CoroutineWorker::OnDestroy() {
    // The events outlive this component, so a subscription left behind would call into a destroyed
    // worker.
    CoroutineController::CoroutineStarted().Unsubscribe(this, &CoroutineWorker::OnStarted);
    CoroutineController::CoroutineFinished().Unsubscribe(this, &CoroutineWorker::OnFinished);
}

void CoroutineWorker::OnStarted(const KavCoroutinePtr& coroutine) { ActiveCoroutines.push_back(coroutine->Key); }

void CoroutineWorker::OnFinished(const KavCoroutinePtr& coroutine, bool) {
    // Removes one occurrence per finished routine, since a replaced entry can leave the same key
    // in the list twice.
    auto it = std::find(ActiveCoroutines.begin(), ActiveCoroutines.end(), coroutine->Key);
    if (it != ActiveCoroutines.end()) ActiveCoroutines.erase(it);
}

} // namespace KavroCoroutine
