#pragma once
// The hat catalogue: hat meshes (kept on mesh holders of a catalogue object) and hat materials.
// Every activated enemy gets a random mesh and, independently, a random material.
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/graphics/Material.h"
#include "platform/graphics/MeshRenderer.h"

namespace Game::Scripts::Scriptables {

class HatChanger : public Platform::Component {
public:
    std::vector<Platform::Ref<Platform::MeshFilter>> _allHats;
    std::vector<Platform::Material> _allMaterials;

    static void DeclareFields(Platform::FieldList<HatChanger>& f);

    // Empty lists (or a missing slot) leave that part of the hat as it is.
    void AssignRandomHat(Platform::MeshFilter* meshFilter, Platform::MeshRenderer* meshRenderer);
};

} // namespace Game::Scripts::Scriptables
