#include "game/gameplay/ShooterCameraRig.h"

#include <cmath>

#include "game/gameplay/EnemyBehaviour.h"
#include "game/gameplay/PlayerBehaviour.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/GameObject.h"

namespace Game::Scripts::Behaviours {

void ShooterCameraRig::DeclareFields(Platform::FieldList<ShooterCameraRig>& f) {
    f.Add("_player", &ShooterCameraRig::_player);
    f.Add("_aim", &ShooterCameraRig::_aim);
    f.Add("_aimShare", &ShooterCameraRig::_aimShare);
    f.Add("_aimHeight", &ShooterCameraRig::_aimHeight);
}

bool ShooterCameraRig::Frame() {
    const PlayerBehaviour* player = _player.Get();
    if (!player || !player->_targetEnemies) return false;
    glm::vec3 middle{0.0f};
    int standing = 0;
    for (const auto& ref : *player->_targetEnemies)
        if (const EnemyBehaviour* enemy = ref.Get()) {
            middle += enemy->GetTransform().Position();
            ++standing;
        }
    if (standing == 0) return false;
    middle /= static_cast<float>(standing);
    const glm::vec3 from = player->GetTransform().Position();
    glm::vec3 ahead = middle - from;
    ahead.y = 0.0f;
    if (!(glm::length(ahead) > 1e-3f) || !std::isfinite(ahead.x) || !std::isfinite(ahead.z)) return false;
    Platform::Transform& self = GetTransform();
    self.SetPosition(from);
    self.LookAt(from + ahead);
    if (Platform::Transform* aim = _aim.Get())
        aim->SetPosition(from + (middle - from) * _aimShare + glm::vec3(0.0f, _aimHeight, 0.0f));
    return true;
}

} // namespace Game::Scripts::Behaviours
