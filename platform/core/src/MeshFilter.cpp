/*
 * Supplies the mesh to draw, either one handed over in code or one built on demand from the
 * declared fields. A mesh given to SetSharedMesh wins over the fields; without one, sharedMesh
 * builds a primitive or a custom mesh and caches it. Saving copies a handed-over mesh back into
 * those fields.
 */
#include "platform/core/MeshFilter.h"

#include <string>

#include "platform/core/EngineLog.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/GameObject.h"

namespace Platform {

void MeshFilter::DeclareFields(FieldList<MeshFilter>& f) {
    f.Add("primitive", &MeshFilter::primitive);
    f.Add("size", &MeshFilter::size);
    f.Add("segments", &MeshFilter::segments);
    f.Add("vertices", &MeshFilter::vertices);
    f.Add("normals", &MeshFilter::normals);
    f.Add("triangles", &MeshFilter::triangles);
}

const MeshPtr& MeshFilter::sharedMesh() const {
    if (_explicit) return _explicit;
    if (_built && _builtPrimitive == primitive && _builtSize == size && _builtSegments == segments) return _mesh;
    // Set before the build, so a failed build is cached too and its error is not logged again on
    // the next call. The cache key is primitive, size and segments; the three data lists are not
    // compared.
    _built = true;
    _builtPrimitive = primitive;
    _builtSize = size;
    _builtSegments = segments;
    if (primitive != PrimitiveType::Custom) {
        _mesh = Mesh::Primitive(primitive, size, segments);
        return _mesh;
    }
    std::vector<uint32_t> indices;
    indices.reserve(triangles.size());
    std::string error;
    for (int i : triangles) {
        // The cast below would turn -1 into 4294967295, so a negative index ends the build here
        // with a clear message.
        if (i < 0) {
            error = "a triangle index is negative (" + std::to_string(i) + ")";
            break;
        }
        indices.push_back(static_cast<uint32_t>(i));
    }
    _mesh = error.empty() ? Mesh::FromData(vertices, normals, std::move(indices), &error) : nullptr;
    // A custom filter that has no vertices yields no mesh without an error.
    if (!_mesh && !vertices.empty())
        EngineLog::Error("MeshFilter on \"" + GetGameObject().Name() + "\": the custom mesh is not drawn: " + error);
    if (_mesh && _mesh->Vertices().empty()) _mesh = nullptr;
    return _mesh;
}

// A null mesh hands control back to the fields, and clearing _built makes the next sharedMesh call
// build from them afresh.
void MeshFilter::SetSharedMesh(MeshPtr mesh) {
    _explicit = std::move(mesh);
    _built = false;
}

void MeshFilter::OnBeforeSerialize() {
    if (!_explicit) return;
    // A mesh handed over in code is saved as data, so the file shows what was drawn.
    primitive = PrimitiveType::Custom;
    vertices = _explicit->Vertices();
    normals = _explicit->Normals();
    triangles.assign(_explicit->Indices().begin(), _explicit->Indices().end());
}

} // namespace Platform
