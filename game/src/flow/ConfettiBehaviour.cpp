/*
 * Plays confetti batches in list order, each after its own delay, as a routine that LaunchBegin
 * starts and that raises LaunchEnd when it runs to its end. The component listens only while
 * enabled. A new LaunchBegin stops a waiting sequence and starts from the first batch, so the
 * stopped one raises no LaunchEnd.
 */
#include "game/flow/ConfettiBehaviour.h"

#include "platform/core/FieldCodec.h"

namespace Game::Scripts::Behaviours {

void ConfettiBatch::DeclareFields(Platform::FieldList<ConfettiBatch>& f) {
    f.Add("Confettis", &ConfettiBatch::Confettis);
    f.Add("Delay", &ConfettiBatch::Delay);
}

void ConfettiBehaviour::DeclareFields(Platform::FieldList<ConfettiBehaviour>& f) {
    f.Add("_batches", &ConfettiBehaviour::_batches);
    f.Add("_delayAfterSequence", &ConfettiBehaviour::_delayAfterSequence);
}

void ConfettiBehaviour::OnEnable() { LaunchBegin.Subscribe(this, &ConfettiBehaviour::OnLaunchBegin); }

void ConfettiBehaviour::OnDisable() { LaunchBegin.Unsubscribe(this, &ConfettiBehaviour::OnLaunchBegin); }

void ConfettiBehaviour::OnLaunchBegin() {
    if (_confettiRoutine != 0) StopRoutine(_confettiRoutine);
    _confettiRoutine = 0;
    // Set before StartRoutine, since a sequence without waits clears it inside that call.
    _running = true;
    const Platform::RoutineId id = StartRoutine(Sequence());
    // A sequence without waits has already finished inside StartRoutine.
    if (_running) _confettiRoutine = id;
}

Platform::Routine ConfettiBehaviour::Sequence() {
    for (size_t b = 0; b < _batches.size(); ++b) {
        if (_batches[b].Delay > MinimumDelay) co_yield Platform::WaitForSeconds(_batches[b].Delay);
        if (b >= _batches.size()) break; // the list was edited while waiting
        for (const auto& ref : _batches[b].Confettis) {
            if (auto* ps = ref.Get()) {
                ps->Stop();
                ps->Clear();
                ps->Play();
            }
        }
    }
    if (_delayAfterSequence > MinimumDelay) co_yield Platform::WaitForSeconds(_delayAfterSequence);
    // Cleared before the raise, so a LaunchEnd handler that raises LaunchBegin again does not stop
    // this routine from within.
    _running = false;
    _confettiRoutine = 0;
    LaunchEnd.Raise();
}

} // namespace Game::Scripts::Behaviours
