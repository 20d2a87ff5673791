#pragma once
// The two components that put a mesh on screen: MeshFilter says which mesh, MeshRenderer how it
// looks (its material) and whether it is drawn (its enabled flag; hiding a renderer hides the
// object, as breakables do when they shatter).
//
// A MeshFilter's mesh comes from its fields: a primitive (scaled by `size`, rounded with
// `segments`) or, with primitive "Custom", the vertices/normals/triangles listed in the file.
// Code may instead hand it any mesh with SetSharedMesh (a hat from a list, a fragment's piece);
// saving such a filter writes the mesh out as Custom data.
#include <cstdint>
#include <span>
#include <vector>

#include <glm/glm.hpp>

#include "platform/Component.h"
#include "platform/Fields.h"
#include "platform/Material.h"
#include "platform/Mesh.h"

namespace Platform {

class MeshFilter final : public Component, public ISerializationCallbackReceiver {
public:
    PrimitiveType primitive = PrimitiveType::Box;
    glm::vec3 size{1.0f};
    int segments = 24;
    // Custom only.
    std::vector<glm::vec3> vertices;
    std::vector<glm::vec3> normals;
    std::vector<int> triangles;

    static void DeclareFields(FieldList<MeshFilter>& f) {
        f.Add("primitive", &MeshFilter::primitive, PrimitiveType::Box);
        f.Add("size", &MeshFilter::size, glm::vec3(1.0f));
        f.Add("segments", &MeshFilter::segments, 24);
        f.Add("vertices", &MeshFilter::vertices);
        f.Add("normals", &MeshFilter::normals);
        f.Add("triangles", &MeshFilter::triangles);
    }

    // The mesh to draw; null when the Custom data is broken (logged once per change) or empty.
    // Built on first use and again after the primitive fields changed.
    const MeshPtr& sharedMesh() const;
    // Uses this mesh from now on, whatever the fields say (null: back to the fields).
    void SetSharedMesh(MeshPtr mesh);
    // The Custom data changed in code: rebuild on next use.
    void MarkMeshChanged() { _built = false; }

    void OnBeforeSerialize() override;
    void OnAfterDeserialize() override { _built = false; }

private:
    mutable MeshPtr _mesh;
    MeshPtr _explicit;
    mutable bool _built = false;
    mutable PrimitiveType _builtPrimitive = PrimitiveType::Box;
    mutable glm::vec3 _builtSize{1.0f};
    mutable int _builtSegments = 24;
};

class MeshRenderer final : public Component {
public:
    Material material;

    static void DeclareFields(FieldList<MeshRenderer>& f) { f.Add("material", &MeshRenderer::material); }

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
