#pragma once
// How the mesh of the MeshFilter beside it looks (its material) and whether it is drawn (its
// enabled flag; hiding a renderer hides the object, as breakables do when they shatter).
#include <cstdint>
#include <span>
#include <vector>

#include <glm/glm.hpp>

#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/core/Mesh.h"
#include "platform/core/MeshFilter.h"
#include "platform/graphics/Material.h"

namespace Platform {

class MeshRenderer final : public Component {
public:
    Material material;

    static void DeclareFields(FieldList<MeshRenderer>& f);

    ~MeshRenderer() override;

    // The filter beside it, looked up once.
    MeshFilter* Filter() const;

    // Renderers that are enabled on active objects, for the renderer. Order is not meaningful.
    static std::span<MeshRenderer* const> EnabledRenderers();

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    mutable Ref<MeshFilter> _filter;
    size_t _slot = SIZE_MAX; // index in the enabled list while enabled
};

} // namespace Platform
