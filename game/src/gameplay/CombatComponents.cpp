/*
 * Ties the combat component types to text names in the platform's component registry. It is a
 * single flat function with no state of its own, grouped by the part each type plays in a fight.
 */
#include "game/gameplay/CombatComponents.h"

#include "game/gameplay/BreakableGlassBehaviour.h"
#include "game/gameplay/BreakableObjectBehaviour.h"
#include "game/gameplay/BreakableObjectFragment.h"
#include "game/gameplay/CharacterAnimationBehaviour.h"
#include "game/gameplay/CrushableBehaviour.h"
#include "game/gameplay/EnemyBehaviour.h"
#include "game/gameplay/EnemyManager.h"
#include "game/gameplay/EnemyHealthBar.h"
#include "game/gameplay/EnemyPatrolBehaviour.h"
#include "game/gameplay/FightFeedbackBehaviour.h"
#include "game/gameplay/HatChanger.h"
#include "game/gameplay/HitReactionBehaviour.h"
#include "game/gameplay/PlayerBehaviour.h"
#include "game/gameplay/ProjectileBehaviour.h"
#include "game/gameplay/RagdollBehaviour.h"
#include "game/gameplay/ShooterCameraRig.h"
#include "game/gameplay/ShootingBehaviour.h"
#include "platform/core/ComponentRegistry.h"

namespace Game {

// Each name is a literal written apart from its type, so renaming a class leaves its registered
// name unchanged, and the two have to be kept in step by hand. A new combat component needs both
// its header above and a line here.
void RegisterCombatComponents() {
    using Platform::ComponentRegistry;
    using namespace Scripts;
    // the fighters
    ComponentRegistry::Register<Behaviours::PlayerBehaviour>("PlayerBehaviour");
    ComponentRegistry::Register<Behaviours::EnemyBehaviour>("EnemyBehaviour");
    ComponentRegistry::Register<Behaviours::EnemyPatrolBehaviour>("EnemyPatrolBehaviour");
    // The qualifiers differ because the types live in several namespaces under Scripts: this one
    // is in Managers and the next in Scriptables, while the others in this function, apart from
    // CrushableBehaviour, come from Behaviours.
    ComponentRegistry::Register<Managers::EnemyManager>("EnemyManager");
    ComponentRegistry::Register<Scriptables::HatChanger>("HatChanger");
    ComponentRegistry::Register<Behaviours::CharacterAnimationBehaviour>("CharacterAnimationBehaviour");
    ComponentRegistry::Register<Behaviours::RagdollBehaviour>("RagdollBehaviour");
    ComponentRegistry::Register<Behaviours::ShooterCameraRig>("ShooterCameraRig");
    // how a fight feels and reads
    ComponentRegistry::Register<Behaviours::HitReactionBehaviour>("HitReactionBehaviour");
    ComponentRegistry::Register<Behaviours::EnemyHealthBar>("EnemyHealthBar");
    ComponentRegistry::Register<Behaviours::FightFeedbackBehaviour>("FightFeedbackBehaviour");
    // guns and bullets
    ComponentRegistry::Register<Behaviours::ShootingBehaviour>("ShootingBehaviour");
    ComponentRegistry::Register<Behaviours::ProjectileBehaviour>("ProjectileBehaviour");
    // what breaks
    ComponentRegistry::Register<Behaviours::BreakableObjectBehaviour>("BreakableObjectBehaviour");
    ComponentRegistry::Register<Behaviours::BreakableObjectFragment>("BreakableObjectFragment");
    ComponentRegistry::Register<Behaviours::BreakableGlassBehaviour>("BreakableGlassBehaviour");
    // CrushableBehaviour is declared in the global namespace, and the leading colons make the
    // lookup start there instead of inside Game or Scripts.
    ComponentRegistry::Register<::CrushableBehaviour>("CrushableBehaviour");
}

} // namespace Game
