/*
 * Maps each tutorial type to a component of the scene through a dictionary and holds a reference
 * to the one in play, so callers start a gesture by its type alone, through the singleton
 * instance.
 */
#pragma once
// Plays at most one tutorial at a time, on request of the level and phase logic.
#include <functional>
#include <string>

#include "foundation/SerializableDictionary.h"
#include "foundation/SingletonBehaviour.h"
#include "game/ui/TutorialBase.h"
#include "game/ui/TutorialType.h"
#include "platform/core/Fields.h"

namespace Game::Scripts::Tutorials {

class TutorialDictionary
    : public KavroUtils::SerializableDictionary::SerializableDictionary<TutorialType, Platform::Ref<TutorialBase>> {};

} // namespace Game::Scripts::Tutorials

namespace Game::Scripts::Controllers {

class TutorialController : public KavroUtils::SingletonBehaviour<TutorialController> {
public:
    Tutorials::TutorialDictionary _tutorialDictionary;

    void Play(Tutorials::TutorialType type, std::function<void()> onComplete, const std::string& text, float speedMultiplier);
    void StopActiveTutorial();

    // Null while no tutorial is held; the game controller tests this before it calls
    // StopActiveTutorial on leaving a level.
    Tutorials::TutorialBase* ActiveTutorial() const { return _activeTutorial.Get(); }

    static void DeclareFields(Platform::FieldList<TutorialController>& f);

private:
    Platform::Ref<Tutorials::TutorialBase> _activeTutorial;
};

} // namespace Game::Scripts::Controllers
