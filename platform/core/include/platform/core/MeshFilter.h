#pragma once
// Which mesh an object has. The mesh comes from the fields: a primitive (scaled by `size`, rounded
// with `segments`) or, with primitive "Custom", the vertices/normals/triangles listed in the file.
// Code may instead hand it any mesh with SetSharedMesh (a hat from a list, a fragment's piece);
// saving such a filter writes the mesh out as Custom data. Renderers draw it; mesh colliders take
// their shape from it.
#include <vector>

#include <glm/glm.hpp>

#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/core/Mesh.h"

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

    static void DeclareFields(FieldList<MeshFilter>& f);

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

} // namespace Platform
