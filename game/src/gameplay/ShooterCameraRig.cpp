/*
 * Places the shooting camera's rig and aim point so that the standing enemies fit in the picture.
 * Frame stands the rig at the player, facing the enemies' average position, then steps it back
 * until their spread fits between the side margins or the limit is reached. Without a camera it
 * only puts the aim point part of the way to the enemies.
 */
#include "game/gameplay/ShooterCameraRig.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "game/gameplay/EnemyBehaviour.h"
#include "game/gameplay/PlayerBehaviour.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/GameObject.h"
#include "platform/graphics/Camera.h"

namespace Game::Scripts::Behaviours {

void ShooterCameraRig::DeclareFields(Platform::FieldList<ShooterCameraRig>& f) {
    f.Add("_player", &ShooterCameraRig::_player);
    f.Add("_aim", &ShooterCameraRig::_aim);
    f.Add("_aimShare", &ShooterCameraRig::_aimShare);
    f.Add("_aimHeight", &ShooterCameraRig::_aimHeight);
    f.Add("_camera", &ShooterCameraRig::_camera);
    f.Add("_enemiesHeight", &ShooterCameraRig::_enemiesHeight);
    f.Add("_sideMargin", &ShooterCameraRig::_sideMargin);
    f.Add("_maxPullBack", &ShooterCameraRig::_maxPullBack);
}

// Returns false when there is nobody to frame or no usable direction, and then neither the rig nor
// the aim has been moved.
bool ShooterCameraRig::Frame() {
    const PlayerBehaviour* player = _player.Get();
    if (!player || !player->_targetEnemies) return false;
    glm::vec3 middle{0.0f};
    int standing = 0;
    std::vector<glm::vec3> places; // where the standing enemies are, hide and peek
    for (const auto& ref : *player->_targetEnemies)
        if (const EnemyBehaviour* enemy = ref.Get()) {
            middle += enemy->GetTransform().Position();
            ++standing;
            places.push_back(enemy->GetTransform().Position());
            // An enemy using cover adds both its hiding and peeking places, so the picture has
            // room for its moves. The average still counts only where each enemy stands now.
            if (enemy->IsActivated() && enemy->_useCover) {
                places.push_back(enemy->CoverPosition());
                places.push_back(enemy->PeekPosition());
            }
        }
    if (standing == 0) return false;
    middle /= static_cast<float>(standing);
    const glm::vec3 from = player->GetTransform().Position();
    glm::vec3 ahead = middle - from;
    ahead.y = 0.0f;
    // Fails when the enemies are straight above or below the player; written as a negation so that
    // NaN fails too.
    if (!(glm::length(ahead) > 1e-3f) || !std::isfinite(ahead.x) || !std::isfinite(ahead.z)) return false;
    Platform::Transform& self = GetTransform();
    self.SetPosition(from);
    self.LookAt(from + ahead);
    const Platform::VirtualCamera* camera = _camera.Get();
    if (!camera) {
        if (Platform::Transform* aim = _aim.Get())
            aim->SetPosition(from + (middle - from) * _aimShare + glm::vec3(0.0f, _aimHeight, 0.0f));
        return true;
    }

    // The picture's half-extents (tangents): the shot's field of view on the main camera's screen.
    const Platform::Camera* screen = Platform::Camera::Main();
    const float aspect = screen ? screen->Aspect() : 9.0f / 16.0f;
    const float tanHalfHeight = std::tan(glm::radians(std::clamp(camera->fieldOfView, 1.0f, 179.0f)) * 0.5f);
    // The margin is taken from both sides: 0.1 leaves 0.8 of the width. The floor keeps a large
    // margin from leaving no width at all.
    const float tanHalfWidth = tanHalfHeight * aspect * std::clamp(1.0f - 2.0f * _sideMargin, 0.05f, 1.0f);
    // Maps a height share from 0 (bottom edge) to 1 (top edge) onto a tangent: 0.5 gives 0, the
    // centre, and 0.75 gives half of tanHalfHeight.
    const float above = (2.0f * std::clamp(_enemiesHeight, 0.0f, 1.0f) - 1.0f) * tanHalfHeight;
    const glm::vec3 forward = self.Forward();
    const glm::vec3 right = self.Right();
    const glm::quat turn = self.Rotation();
    const glm::vec3 target = middle + glm::vec3(0.0f, BodyMiddle, 0.0f);
    // Steps back until every place, arm to arm and feet to hat, fits between the margins (or as
    // far back as allowed); at each step the shot turns to the middle of the places' span and
    // pitches so that the enemies' middle sits at its height.
    for (float back = 0.0f;; back += PullBackStep) {
        const glm::vec3 eye = from - forward * back + turn * camera->followOffset;
        glm::vec3 look{0.0f};
        float lowest = 0.0f, highest = 0.0f;
        float yaw = 0.0f;
        for (int pass = 0; pass < 2; ++pass) { // the second pass centres on the first one's span
            const glm::vec3 level = forward * std::cos(yaw) + right * std::sin(yaw);
            // The floor keeps the distance positive when the target is beside or behind the eye.
            const float distance = std::max(glm::dot(target - eye, level), 0.1f);
            // Aims at the target, then tips down so that it appears above the centre. With
            // tanHalfHeight 0.577 and a share of 0.75, a target at eye level tips the view down by
            // atan(0.289), about 16 degrees.
            const float pitch = std::atan2(target.y - eye.y, distance) - std::atan(above);
            look = level * std::cos(pitch) + glm::vec3(0.0f, std::sin(pitch), 0.0f);
            const glm::vec3 side = glm::normalize(glm::cross(glm::vec3(0.0f, 1.0f, 0.0f), look));
            lowest = 1e9f;
            highest = -1e9f;
            for (const glm::vec3& place : places)
                for (float across : {-BodyHalfWidth, BodyHalfWidth})
                    for (float up : {0.0f, 2.0f * BodyMiddle}) {
                        const glm::vec3 v = place + right * across + glm::vec3(0.0f, up, 0.0f) - eye;
                        // Sideways offset over depth is a tangent, the same measure as
                        // tanHalfWidth.
                        const float x = glm::dot(v, side) / std::max(glm::dot(v, look), 0.1f);
                        lowest = std::min(lowest, x);
                        highest = std::max(highest, x);
                    }
            // Turns to the middle of the span: edges at -0.2 and 0.6 give 0.2, a turn of about 11
            // degrees.
            yaw += std::atan((lowest + highest) * 0.5f);
        }
        // The second test ends the loop before a step would pass _maxPullBack, so a view that
        // cannot fit still gets the last place tried. A limit below one step keeps the rig at the
        // player.
        if ((highest - lowest) * 0.5f <= tanHalfWidth || back + PullBackStep > _maxPullBack) {
            // The rig itself leaves out followOffset, which was added only to work out the eye.
            self.SetPosition(from - forward * back);
            if (Platform::Transform* aim = _aim.Get()) aim->SetPosition(eye + look * glm::length(target - eye));
            break;
        }
    }
    return true;
}

} // namespace Game::Scripts::Behaviours
