#pragma once
// The victory confetti launcher: plays its batches of particle systems one after another, each
// after its own delay, then reports the end of the sequence.
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/core/StaticEvent.h"
#include "platform/graphics/ParticleSystem.h"

namespace Game::Scripts::Behaviours {

struct ConfettiBatch {
    std::vector<Platform::Ref<Platform::ParticleSystem>> Confettis;
    float Delay = 0.0f; // seconds waited before the batch plays

    static void DeclareFields(Platform::FieldList<ConfettiBatch>& f);
};

class ConfettiBehaviour : public Platform::Component {
public:
    static inline Platform::StaticEvent<> LaunchBegin;
    static inline Platform::StaticEvent<> LaunchEnd;

    std::vector<ConfettiBatch> _batches;
    float _delayAfterSequence = 0.0f;

    static void DeclareFields(Platform::FieldList<ConfettiBehaviour>& f);

    // Delays up to this long are skipped without a frame break.
    static constexpr float MinimumDelay = 0.01f;

    // Requests the sequence of every enabled launcher.
    static void Launch() { LaunchBegin.Raise(); }
    static bool SceneHasConfetti() { return !LaunchBegin.Empty(); }

    bool IsRunning() const { return _running; }

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    void OnLaunchBegin();
    Platform::Routine Sequence();

    Platform::RoutineId _confettiRoutine = 0;
    bool _running = false;
};

} // namespace Game::Scripts::Behaviours
