#pragma once
// Anything bullets can damage: the player, enemies, breakable scenery. Implemented by components
// next to Platform::Component; a bullet finds it on the object it hit with GetComponent.
//
//   class Crate : public Platform::Component, public Game::Scripts::Interfaces::IShootable {
//   public:
//       Platform::Transform& GetTransform() const override { return Component::GetTransform(); }
//       void ApplyDamage(int32_t damage, const glm::vec3& forceDir) override;
//   };
#include <cstdint>
#include <glm/glm.hpp>

namespace Platform {
class Transform;
}

namespace Game::Scripts::Interfaces {

class IShootable {
public:
    virtual ~IShootable() = default;
    // What shooters aim at.
    virtual Platform::Transform& GetTransform() const = 0;
    // forceDir carries direction and strength of the hit, for knock-back.
    virtual void ApplyDamage(int32_t damage, const glm::vec3& forceDir) = 0;
};

} // namespace Game::Scripts::Interfaces
