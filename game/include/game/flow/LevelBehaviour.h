#pragma once
// Base of every level component: the root of a level template carries one. It configures the
// scene when the level starts and reports the level's end through Completed.
#include <functional>
#include <string>

#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/core/StaticEvent.h"
#include "platform/graphics/Material.h"

namespace Game::Scripts::Behaviours {

class LevelBehaviour : public Platform::Component {
public:
    static inline Platform::StaticEvent<> Started;
    static inline Platform::StaticEvent<bool /*isSuccess*/, int /*multiplier*/> Completed;

    Platform::Material _skybox; // the level's sky

    static void DeclareFields(Platform::FieldList<LevelBehaviour>& f);

    // Called right after the level was instantiated: raises Started, configures, then runs
    // onInitialized.
    void Initialize(std::function<void()> onInitialized);
    virtual void Configuration();
    // Called before the level object is destroyed.
    virtual void Dispose();

    // Ends the level: a victory launches the confetti at once; Completed follows after delayTime
    // seconds of real time, always from the scheduled action (never inside this call).
    // failureReason: why a lost level was lost, in the player's words (the game-over panel shows it).
    void Complete(bool isSuccess, int multiplier, float delayTime, std::string failureReason = {});

    // Why the level was lost ("You were shot"); empty while it runs, after a victory, or when
    // it was lost without a reason given.
    const std::string& FailureReason() const { return _failureReason; }

protected:
    void ApplySkybox();

private:
    std::string _failureReason;
};

} // namespace Game::Scripts::Behaviours
