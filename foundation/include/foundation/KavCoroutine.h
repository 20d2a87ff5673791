#pragma once
// One keyed routine: the caller's routine, wrapped so that a stop takes effect when the wrapper
// is next resumed and the caller's completion callback learns whether it was stopped.
#include <functional>
#include <memory>
#include <string>

#include "platform/core/Event.h"
#include "platform/core/Routine.h"

namespace KavroCoroutine {

class KavCoroutine;
using KavCoroutinePtr = std::shared_ptr<KavCoroutine>;
using FinishedCallback = std::function<void(bool /*stopped*/)>;

class KavCoroutine : public std::enable_shared_from_this<KavCoroutine> {
public:
    KavCoroutine(std::string key, Platform::Routine routine, FinishedCallback callback = {});

    FinishedCallback Callback;
    const std::string Key;

    // Hands the wrapper to the routine host; the caller's routine begins on the next frame.
    void Start();
    // Clears the running flag only; the wrapper notices on its next resumption.
    void Stop();
    bool Running() const { return _running; }
    bool Stopped() const { return _stopped; }

private:
    friend class CoroutineController;
    static Platform::Routine Wrapper(KavCoroutinePtr self);

    Platform::Event<const KavCoroutinePtr&, bool> Finished;
    Platform::Routine _routine;
    bool _running = false;
    bool _stopped = false;
};

} // namespace KavroCoroutine
