/*
 * Plays one tutorial at a time, looked up by its type. Play keeps the chosen tutorial in
 * _activeTutorial and hands it a wrapped completion that clears the field again.
 * StopActiveTutorial only asks the tutorial to finish, so the field stays set, and Play keeps
 * refusing, until that completion arrives.
 */
#include "game/ui/TutorialController.h"

#include <string>

#include "foundation/KavLog.h"
#include "foundation/SerializableDictionaryFields.h"
#include "platform/core/EngineLog.h"
#include "platform/core/FieldCodec.h"

namespace Game::Scripts::Controllers {

void TutorialController::DeclareFields(Platform::FieldList<TutorialController>& f) {
    f.Add("_tutorialDictionary", &TutorialController::_tutorialDictionary);
}

void TutorialController::Play(Tutorials::TutorialType type, std::function<void()> onComplete, const std::string& text,
                              float speedMultiplier) {
    // A refused request, here or for an unknown type below, does not call onComplete.
    if (_activeTutorial) {
        Platform::EngineLog::Error("There is a tutorial which is currently running!");
        return;
    }
    Platform::Ref<Tutorials::TutorialBase> tutorial;
    if (!_tutorialDictionary.TryGetValue(type, tutorial) || !tutorial) {
        Platform::EngineLog::Error(std::string("There is not a tutorial with type: ") + Tutorials::ToString(type));
        return;
    }
    _activeTutorial = tutorial;
    Platform::Ref<TutorialController> self = this;
    tutorial->Animate(
        [self, onComplete = std::move(onComplete)] {
            // Cleared before onComplete runs, so that the requester may start the next tutorial
            // from there without being refused.
            if (auto* me = self.Get()) me->_activeTutorial.Reset();
            if (onComplete) onComplete();
        },
        text, speedMultiplier);
}

void TutorialController::StopActiveTutorial() {
    if (auto* active = _activeTutorial.Get()) {
        active->OnFinish();
        return;
    }
    // Every level end stops the tutorial, shown or not: a developer's note, not the player's.
    KavroLog::KavLog("TutorialController", KavroLog::DebugLevels::Info).Warning("There is not an active tutorial!");
}

} // namespace Game::Scripts::Controllers
