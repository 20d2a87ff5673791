#pragma once
// Routines by string key (start once, replace, stop, query from anywhere) and one-shot delayed
// actions (after game time, real time, one physics step, or once a condition holds).
// Routines run in an engine's frames: with no engine running, every start is refused with an error
// line ("No engine is running: ... is NOT started") and its key stays free.
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "foundation/KavCoroutine.h"

namespace KavroCoroutine {

using Key = std::optional<std::string>; // absent: the routine's default key (or no registration)

class CoroutineController {
public:
    CoroutineController() = delete;

    // Registered start under the routine's default key (declaring class + routine name).
    static void StartCoroutine(Platform::Routine routine, bool overrideIfExists = false, FinishedCallback onFinished = {});
    // Registered start under key; an absent key means the default key.
    static void StartCoroutine(Platform::Routine routine, const Key& key, bool overrideIfExists = false,
                               FinishedCallback onFinished = {});
    static void StartCoroutine(Platform::Routine routine, const char* key, bool overrideIfExists = false,
                               FinishedCallback onFinished = {}) {
        StartCoroutine(std::move(routine), key ? Key(key) : Key(), overrideIfExists, std::move(onFinished));
    }

    static void StopCoroutine(const std::string& key);
    static void StopCoroutine(const char* key) { StopCoroutine(std::string(key ? key : "")); }
    // By the routine's default key; an absent routine does nothing.
    static void StopCoroutine(const Platform::Routine& routine);
    static bool IsCoroutineRunning(const std::string& key);
    static bool IsCoroutineRunning(const char* key) { return IsCoroutineRunning(std::string(key ? key : "")); }
    static bool IsCoroutineRunning(const Platform::Routine& routine);

    static void DoAfterGivenTime(float time, std::function<void()> actionToInvoke, const Key& key = {},
                                 bool overrideIfExists = false, bool ignoreTimeScale = true);
    static void DoAfterFixedUpdate(std::function<void()> actionToInvoke, const Key& key = {}, bool ignoreTimeScale = true);
    static void DoAfterCondition(std::function<bool()> predicate, std::function<void()> actionToInvoke, const Key& key = {});

    static Platform::Event<const KavCoroutinePtr&>& CoroutineStarted();
    static Platform::Event<const KavCoroutinePtr&, bool>& CoroutineFinished();

    // The default key of a routine: declaring class + routine name, "" when unknown or absent.
    static std::string DefaultKey(const Platform::Routine& routine) { return routine.DefaultKey(); }

private:
    friend class KavCoroutine;
    static void InnerStart(Platform::Routine routine, const std::string& key, FinishedCallback onFinished);
    static void OnCoroutineFinished(const KavCoroutinePtr& coroutine, bool stopped);
    static std::unordered_map<std::string, KavCoroutinePtr>& Registry();
};

// Convenience forms that forward unchanged.
class EnumeratorExtensions {
public:
    EnumeratorExtensions() = delete;
    static void StartCoroutine(Platform::Routine routine, bool overrideIfExists = false, FinishedCallback onFinished = {}) {
        CoroutineController::StartCoroutine(std::move(routine), overrideIfExists, std::move(onFinished));
    }
    static void StartCoroutine(Platform::Routine routine, const Key& key, bool overrideIfExists = false,
                               FinishedCallback onFinished = {}) {
        CoroutineController::StartCoroutine(std::move(routine), key, overrideIfExists, std::move(onFinished));
    }
    static void StartCoroutine(Platform::Routine routine, const char* key, bool overrideIfExists = false,
                               FinishedCallback onFinished = {}) {
        CoroutineController::StartCoroutine(std::move(routine), key, overrideIfExists, std::move(onFinished));
    }
    static void StopCoroutine(const Platform::Routine& routine) { CoroutineController::StopCoroutine(routine); }
    // Stops by key alone; the routine is ignored.
    static void StopCoroutine(const Platform::Routine& /*routine*/, const std::string& key) {
        CoroutineController::StopCoroutine(key);
    }
};

class ActionExtensions {
public:
    ActionExtensions() = delete;
    static void DoAfterGivenTime(std::function<void()> action, float time, const Key& key = {}) {
        CoroutineController::DoAfterGivenTime(time, std::move(action), key, false, true);
    }
};

} // namespace KavroCoroutine
