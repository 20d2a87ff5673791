#pragma once
// What a character shows when a bullet hits it: its body flashes toward a bright colour for a
// moment, and its body parts are pushed a little along the hit and ease back. Both run on game
// time. Only the drawn parts move, never the character's own object, whose collider is what
// bullets hit and whose position is what guns aim at: the fight plays out as it would without
// the push. The push is an offset laid over wherever the character's own moves put the parts each
// frame (added after the frame's moves, taken off before the next), so nothing drifts; a dead
// character (a ragdoll) is not pushed.
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "platform/core/Color.h"
#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/core/Transform.h"
#include "platform/graphics/MeshRenderer.h"

namespace Game::Scripts::Behaviours {

class HitReactionBehaviour : public Platform::Component {
public:
    // The renderers that flash (the body, not its health bar).
    std::vector<Platform::Ref<Platform::MeshRenderer>> _renderers;
    // The parts that the push moves.
    std::vector<Platform::Ref<Platform::Transform>> _parts;
    Platform::Color _flashColor = Platform::Color::White();
    float _flashAmount = 0.6f; // share of the flash colour at the flash's peak
    float _flashTime = 0.08f;   // seconds
    float _knockDistance = 0.15f; // world units, along the hit on the ground
    float _knockOutTime = 0.04f;
    float _knockBackTime = 0.18f;

    static void DeclareFields(Platform::FieldList<HitReactionBehaviour>& f);

    // A hit along `forceDir`; `alive`: the character still stands (only then is it pushed).
    void React(const glm::vec3& forceDir, bool alive);

    bool IsFlashing() const { return _flashLeft > 0.0f; }
    // The push laid over the parts' positions now.
    glm::vec3 KnockOffset() const { return _applied; }

protected:
    void Update() override;
    void LateUpdate() override;
    void OnDisable() override;

private:
    void EndFlash();
    glm::vec3 Knock() const;
    void MoveParts(const glm::vec3& by);
    void TakeBackPush();

    struct Original {
        Platform::Ref<Platform::MeshRenderer> renderer;
        Platform::Color color;
    };
    std::vector<Original> _originals; // the colours under a running flash
    float _flashLeft = 0.0f;
    glm::vec3 _knockDir{0.0f};
    float _knockElapsed = -1.0f; // < 0: no push running
    glm::vec3 _applied{0.0f};
};

} // namespace Game::Scripts::Behaviours
