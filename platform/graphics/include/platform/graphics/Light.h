#pragma once
// A directional light (the sun): parallel rays along its transform's forward axis (+Z), with a
// colour and an intensity. The renderer lights lit materials with the first enabled light; with
// none in the scene it uses a default sun from above and behind the camera's usual view, so
// content without a light still reads as 3D.
#include <array>
#include <cstdint>
#include <span>

#include <glm/glm.hpp>

#include "platform/core/Color.h"
#include "platform/core/Component.h"
#include "platform/core/Fields.h"

namespace Platform {

enum class LightType : uint8_t { Directional };

constexpr std::array<EnumName<LightType>, 1> EnumNames(LightType) { return {{{LightType::Directional, "Directional"}}}; }

class Light final : public Component {
public:
    LightType type = LightType::Directional;
    Color color = Color::White();
    float intensity = 1.0f;

    static void DeclareFields(FieldList<Light>& f);

    ~Light() override;

    // The way the light travels, in world space (unit length).
    glm::vec3 Direction() const;

    // Enabled lights, in the order they were enabled.
    static std::span<Light* const> EnabledLights();
    // The first enabled directional light, or null.
    static Light* Sun();

    // Where the default sun shines from when the scene has no light.
    static glm::vec3 DefaultDirection();

protected:
    void OnEnable() override;
    void OnDisable() override;
};

} // namespace Platform
