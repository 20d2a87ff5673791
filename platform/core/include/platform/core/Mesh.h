#pragma once
// Triangle meshes as CPU data: positions, normals and triangle indices. A mesh never changes once
// made, so renderers, colliders and any number of mesh filters can share it; the renderer keeps
// its own GPU copy keyed by Id().
//
// Procedural primitives, centred on the origin, in the engine's axes (+Y up, +Z forward):
//   Box       1 x 1 x 1
//   Sphere    diameter 1
//   Cylinder  diameter 1, height 2 along Y (flat caps)
//   Capsule   diameter 1, height 2 along Y, ends included
//   Cone      base diameter 1 at y = -0.5, apex at y = +0.5
//   Plane     1 x 1 in XZ, facing +Y
// Triangles wind so that (b - a) x (c - a) points out of the surface.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "platform/core/Fields.h"

namespace Platform {

enum class PrimitiveType : uint8_t { Box, Sphere, Cylinder, Capsule, Cone, Plane, Custom };

constexpr std::array<EnumName<PrimitiveType>, 7> EnumNames(PrimitiveType) {
    return {{{PrimitiveType::Box, "Box"},
             {PrimitiveType::Sphere, "Sphere"},
             {PrimitiveType::Cylinder, "Cylinder"},
             {PrimitiveType::Capsule, "Capsule"},
             {PrimitiveType::Cone, "Cone"},
             {PrimitiveType::Plane, "Plane"},
             {PrimitiveType::Custom, "Custom"}}};
}

struct MeshBounds {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
    glm::vec3 Center() const { return (min + max) * 0.5f; }
    glm::vec3 Size() const { return max - min; }
};

class Mesh;
using MeshPtr = std::shared_ptr<const Mesh>;

class Mesh {
public:
    // A mesh from data. Indices come in threes and must name existing vertices; normals are either
    // one per vertex or none (then they are computed, area-weighted per vertex). Null plus a
    // message in `error` for anything else; non-finite positions are refused too.
    static MeshPtr FromData(std::vector<glm::vec3> vertices, std::vector<glm::vec3> normals,
                            std::vector<uint32_t> indices, std::string* error = nullptr);

    // A primitive scaled by `size` (full extents per axis); `segments` rounds the curved ones
    // (clamped to 3..128). Identical requests share one mesh while anybody holds it. Custom has no
    // primitive: null.
    static MeshPtr Primitive(PrimitiveType type, glm::vec3 size = glm::vec3(1.0f), int segments = 24);

    const std::vector<glm::vec3>& Vertices() const { return _vertices; }
    const std::vector<glm::vec3>& Normals() const { return _normals; }
    const std::vector<uint32_t>& Indices() const { return _indices; }
    size_t TriangleCount() const { return _indices.size() / 3; }
    const MeshBounds& Bounds() const { return _bounds; }
    // Unique for the life of the process (never reused, unlike an address).
    uint64_t Id() const { return _id; }

    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

private:
    struct Token {};

public:
    Mesh(Token, std::vector<glm::vec3> vertices, std::vector<glm::vec3> normals, std::vector<uint32_t> indices);

private:
    std::vector<glm::vec3> _vertices;
    std::vector<glm::vec3> _normals;
    std::vector<uint32_t> _indices;
    MeshBounds _bounds;
    uint64_t _id;
};

} // namespace Platform
