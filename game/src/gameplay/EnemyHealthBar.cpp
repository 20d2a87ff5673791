/*
 * Shows an enemy's remaining health as a bar that faces the camera, visible from the enemy's
 * activation until its health reaches zero.
 */
#include "game/gameplay/EnemyHealthBar.h"

#include <algorithm>

#include "game/gameplay/EnemyBehaviour.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/graphics/Camera.h"

namespace Game::Scripts::Behaviours {

void EnemyHealthBar::DeclareFields(Platform::FieldList<EnemyHealthBar>& f) {
    f.Add("_enemy", &EnemyHealthBar::_enemy);
    f.Add("_background", &EnemyHealthBar::_background);
    f.Add("_fill", &EnemyHealthBar::_fill);
    f.Add("_width", &EnemyHealthBar::_width);
}

void EnemyHealthBar::Show(bool show) {
    // Refresh calls this every time, so the renderers are touched just when visibility changes.
    if (show == _shown) return;
    _shown = show;
    if (auto* r = _background.Get()) r->SetEnabled(show);
    if (auto* r = _fill.Get()) r->SetEnabled(show);
}

void EnemyHealthBar::Refresh() {
    const EnemyBehaviour* enemy = _enemy.Get();
    const bool fighting = enemy && enemy->IsActivated() && enemy->Hp() > 0;
    Show(fighting);
    if (!fighting) return;
    const int32_t max = enemy->MaxHp();
    _share = max > 0 ? std::clamp(static_cast<float>(enemy->Hp()) / static_cast<float>(max), 0.0f, 1.0f) : 0.0f;
    if (auto* cam = Platform::Camera::Main()) GetTransform().SetRotation(cam->GetTransform().Rotation());
    if (auto* fill = _fill.Get()) {
        Platform::Transform& t = fill->GetTransform();
        const glm::vec3 scale = t.LocalScale();
        t.SetLocalScale({_share * _width, scale.y, scale.z});
        const glm::vec3 at = t.LocalPosition();
        // Scaling shrinks the fill around its centre, so it is shifted left by half the lost
        // width. With 30 of 40 health and a width of 2, the share is 0.75, the scale 1.5 and the
        // offset -0.25, which keeps the left edge at -1.
        t.SetLocalPosition({-(1.0f - _share) * _width * 0.5f, at.y, at.z});
    }
}

} // namespace Game::Scripts::Behaviours
