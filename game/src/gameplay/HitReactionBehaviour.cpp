/*
 * Shows a hit by tinting the renderers for a moment and pushing the parts along the ground and
 * back. React starts both effects, Update runs their clocks, and LateUpdate adds the push for
 * drawing. The push is an offset on top of the character's own movement: _applied remembers it so
 * that the next Update can subtract it before anything else moves.
 */
#include "game/gameplay/HitReactionBehaviour.h"

#include <algorithm>
#include <cmath>

#include "platform/core/FieldCodec.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"

namespace Game::Scripts::Behaviours {

void HitReactionBehaviour::DeclareFields(Platform::FieldList<HitReactionBehaviour>& f) {
    f.Add("_renderers", &HitReactionBehaviour::_renderers);
    f.Add("_parts", &HitReactionBehaviour::_parts);
    f.Add("_flashColor", &HitReactionBehaviour::_flashColor);
    f.Add("_flashAmount", &HitReactionBehaviour::_flashAmount);
    f.Add("_flashTime", &HitReactionBehaviour::_flashTime);
    f.Add("_knockDistance", &HitReactionBehaviour::_knockDistance);
    f.Add("_knockOutTime", &HitReactionBehaviour::_knockOutTime);
    f.Add("_knockBackTime", &HitReactionBehaviour::_knockBackTime);
}

void HitReactionBehaviour::React(const glm::vec3& forceDir, bool alive) {
    if (_flashLeft <= 0.0f) {
        // A hit during a flash extends it; the colours under it were taken by the first.
        _originals.clear();
        for (const auto& ref : _renderers) {
            Platform::MeshRenderer* r = ref.Get();
            if (!r) continue;
            _originals.push_back({ref, r->material.color});
            r->material.color = Platform::Color::Lerp(r->material.color, _flashColor, _flashAmount);
        }
    }
    // The floor matters when _flashTime is zero or less: at 0 Update would not reach EndFlash and
    // the tint would stay.
    _flashLeft = std::max(_flashTime, 1e-4f);

    const glm::vec3 flat(forceDir.x, 0.0f, forceDir.z);
    const float length = std::sqrt(flat.x * flat.x + flat.z * flat.z);
    if (!alive) {
        // The ragdoll takes the hit from here: its bones go on from where they are drawn.
        _knockElapsed = -1.0f;
        // Forgetting the offset without subtracting it leaves the parts pushed out, as
        // TakeBackPush then has nothing to undo.
        _applied = glm::vec3(0.0f);
        return;
    }
    // A purely vertical hit has no direction on the ground, and NaN fails the first test too. The
    // flash still runs, and a knock already under way goes on.
    if (!(length > 1e-6f) || !std::isfinite(length)) return;
    _knockDir = flat / length;
    _knockElapsed = 0.0f;
}

glm::vec3 HitReactionBehaviour::Knock() const {
    if (_knockElapsed < 0.0f) return glm::vec3(0.0f);
    const float out = std::max(_knockOutTime, 1e-4f);
    const float back = std::max(_knockBackTime, 1e-4f);
    float share = 0.0f;
    // Rises from 0 to 1 during out, then falls to 0 during back. With 0.1 s out and 0.2 s back,
    // 0.25 s gives 1 - 0.15 / 0.2 = 0.25, which the smoothing turns into about 0.156 of the
    // distance.
    if (_knockElapsed < out) share = _knockElapsed / out;
    else share = std::max(0.0f, 1.0f - (_knockElapsed - out) / back);
    share = share * share * (3.0f - 2.0f * share); // smooth both ways
    return _knockDir * (_knockDistance * share);
}

void HitReactionBehaviour::Update() {
    const float dt = Platform::Time::DeltaTime();
    // The character's own moves of this frame start from where they left its parts.
    TakeBackPush();
    if (_knockElapsed >= 0.0f) {
        _knockElapsed += dt;
        if (_knockElapsed >= _knockOutTime + _knockBackTime) _knockElapsed = -1.0f;
    }
    if (_flashLeft > 0.0f) {
        _flashLeft -= dt;
        if (_flashLeft <= 0.0f) EndFlash();
    }
}

void HitReactionBehaviour::LateUpdate() {
    const glm::vec3 offset = Knock();
    if (offset == glm::vec3(0.0f)) return;
    MoveParts(offset);
    // Kept exactly as added, so the next TakeBackPush cancels it and offsets do not pile up from
    // frame to frame.
    _applied = offset;
}

void HitReactionBehaviour::MoveParts(const glm::vec3& by) {
    for (const auto& ref : _parts)
        if (Platform::Transform* part = ref.Get()) part->SetPosition(part->Position() + by);
}

void HitReactionBehaviour::TakeBackPush() {
    if (_applied == glm::vec3(0.0f)) return;
    MoveParts(-_applied);
    _applied = glm::vec3(0.0f);
}

void HitReactionBehaviour::EndFlash() {
    _flashLeft = 0.0f;
    // Puts back the colours saved by React, overwriting any colour set on these materials during
    // the flash.
    for (const Original& o : _originals)
        if (Platform::MeshRenderer* r = o.renderer.Get()) r->material.color = o.color;
    _originals.clear();
}

void HitReactionBehaviour::OnDisable() {
    // Tint and push are undone at once, without waiting for an Update to do it.
    EndFlash();
    TakeBackPush();
    _knockElapsed = -1.0f;
}

} // namespace Game::Scripts::Behaviours
