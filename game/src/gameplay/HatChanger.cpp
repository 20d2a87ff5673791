/*
 * Picks a mesh and a material at random from two lists and puts them on the filter and renderer
 * the caller passes. The two draws are independent, and a null target or an empty list leaves that
 * half as it was.
 */
#include "game/gameplay/HatChanger.h"

#include "platform/core/FieldCodec.h"
#include "platform/core/Random.h"

namespace Game::Scripts::Scriptables {

void HatChanger::DeclareFields(Platform::FieldList<HatChanger>& f) {
    f.Add("_allHats", &HatChanger::_allHats);
    f.Add("_allMaterials", &HatChanger::_allMaterials);
}

void HatChanger::AssignRandomHat(Platform::MeshFilter* meshFilter, Platform::MeshRenderer* meshRenderer) {
    if (meshFilter && !_allHats.empty()) {
        const auto& source = _allHats[static_cast<size_t>(Platform::Random::Range(0, static_cast<int>(_allHats.size())))];
        // An entry with an empty reference keeps the mesh the filter already has.
        if (auto* hat = source.Get()) meshFilter->SetSharedMesh(hat->sharedMesh());
    }
    if (meshRenderer && !_allMaterials.empty())
        meshRenderer->material = _allMaterials[static_cast<size_t>(Platform::Random::Range(0, static_cast<int>(_allMaterials.size())))];
}

} // namespace Game::Scripts::Scriptables
