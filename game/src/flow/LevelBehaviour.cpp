/*
 * Announces a level's start, applies its skybox and later reports its result. Initialize runs the
 * caller's callback last, while Complete raises the static Completed event after a delay.
 */
#include "game/flow/LevelBehaviour.h"

#include "foundation/CoroutineController.h"
#include "game/flow/ConfettiBehaviour.h"
#include "platform/core/FieldCodec.h"
#include "platform/graphics/RenderSettings.h"

namespace Game::Scripts::Behaviours {

void LevelBehaviour::DeclareFields(Platform::FieldList<LevelBehaviour>& f) {
    f.Add("_skybox", &LevelBehaviour::_skybox);
}

void LevelBehaviour::Initialize(std::function<void()> onInitialized) {
    Started.Raise();
    Configuration();
    if (onInitialized) onInitialized();
}

void LevelBehaviour::ApplySkybox() { Platform::RenderSettings::SetSkybox(_skybox); }

void LevelBehaviour::Configuration() { ApplySkybox(); }

void LevelBehaviour::Dispose() {}

void LevelBehaviour::Complete(bool isSuccess, int multiplier, float delayTime, std::string failureReason) {
    // Set before the delayed event, so that a listener of Completed can already read the reason; a
    // win clears any earlier one.
    _failureReason = isSuccess ? std::string() : std::move(failureReason);
    if (isSuccess) ConfettiBehaviour::Launch();
    KavroCoroutine::CoroutineController::DoAfterGivenTime(
        delayTime, [isSuccess, multiplier] { Completed.Raise(isSuccess, multiplier); }, {}, false, true);
}

} // namespace Game::Scripts::Behaviours
