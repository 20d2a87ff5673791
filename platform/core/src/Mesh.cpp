/*
 * Makes immutable triangle meshes, either from a caller's data or as generated primitives.
 * FromData checks the data and completes the normals; Primitive picks a generator, which fills a
 * Builder, and shares the result through a cache. Both end in the Mesh constructor, which works
 * out the bounds and takes a fresh id. The generators shape a unit body around the origin and
 * apply the size to each vertex.
 */
#include "platform/core/Mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

#include <glm/gtc/constants.hpp>

namespace Platform {

namespace {

uint64_t NextMeshId() {
    // Ids start at 1, so no mesh has id 0.
    static uint64_t next = 0;
    return ++next;
}

// Collects vertices and triangles; each triangle is turned to face along its vertices' normals,
// so the generators below only have to get the normals right.
struct Builder {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<uint32_t> indices;

    uint32_t Add(const glm::vec3& p, const glm::vec3& n) {
        positions.push_back(p);
        normals.push_back(n);
        return static_cast<uint32_t>(positions.size() - 1);
    }
    void Tri(uint32_t a, uint32_t b, uint32_t c) {
        const glm::vec3 cross = glm::cross(positions[b] - positions[a], positions[c] - positions[a]);
        // The cross product is as long as twice the area, and its square is compared here, so
        // triangles with an area below about 5e-8 are dropped.
        if (glm::dot(cross, cross) < 1e-14f) return; // degenerate (a pole): nothing to draw
        const glm::vec3 outward = normals[a] + normals[b] + normals[c];
        if (glm::dot(cross, outward) < 0) std::swap(b, c);
        indices.insert(indices.end(), {a, b, c});
    }
    // The corners must follow each other round the edge, as the quad is split along the line from
    // a to c.
    void Quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        Tri(a, b, c);
        Tri(a, c, d);
    }
};

// Normal of a unit-shape surface after scaling the shape by `size`.
glm::vec3 ScaledNormal(const glm::vec3& n, const glm::vec3& size) {
    // Normals scale by the inverse of the size. For size (2, 1, 1), (0.707, 0.707, 0) becomes
    // (0.354, 0.707, 0), or about (0.447, 0.894, 0) at unit length. The lower limit prevents a
    // division by zero for a flat shape.
    const glm::vec3 s = glm::max(glm::abs(size), glm::vec3(1e-6f));
    const glm::vec3 m = n / s;
    const float len = glm::length(m);
    return len > 0 ? m / len : n;
}

// Each face has four vertices of its own, because a shared corner could hold only one normal: 24
// vertices and 12 triangles in all. Scaling along the axes does not tilt a face, so its normal is
// used as it is.
void BuildBox(Builder& b, const glm::vec3& size) {
    struct Face {
        glm::vec3 n, u, v;
    };
    const Face faces[6] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    };
    for (const Face& f : faces) {
        // The middle of the face; half steps along u and v lead to its corners. On the first face,
        // i0 is (0.5, -0.5, -0.5) before scaling.
        const glm::vec3 c = f.n * 0.5f;
        const uint32_t i0 = b.Add((c - f.u * 0.5f - f.v * 0.5f) * size, f.n);
        const uint32_t i1 = b.Add((c + f.u * 0.5f - f.v * 0.5f) * size, f.n);
        const uint32_t i2 = b.Add((c + f.u * 0.5f + f.v * 0.5f) * size, f.n);
        const uint32_t i3 = b.Add((c - f.u * 0.5f + f.v * 0.5f) * size, f.n);
        b.Quad(i0, i1, i2, i3);
    }
}

// Rings of a round body from top to bottom: each ring has a height, a radius and the (unscaled)
// normal's vertical part and horizontal scale.
struct Ring {
    float y, radius, ny, nr;
};

void BuildRings(Builder& b, const std::vector<Ring>& rings, int sectors, const glm::vec3& size) {
    const uint32_t first = static_cast<uint32_t>(b.positions.size());
    for (const Ring& r : rings)
        for (int s = 0; s <= sectors; ++s) {
            // The last vertex, at s == sectors, repeats the position of the first, so each ring
            // has sectors + 1 vertices and the quads below need no wrap-around.
            const float phi = glm::two_pi<float>() * static_cast<float>(s) / static_cast<float>(sectors);
            const float c = std::cos(phi), sn = std::sin(phi);
            const glm::vec3 p{r.radius * c, r.y, r.radius * sn};
            const glm::vec3 n{r.nr * c, r.ny, r.nr * sn};
            b.Add(p * size, ScaledNormal(n, size));
        }
    const uint32_t stride = static_cast<uint32_t>(sectors + 1);
    for (size_t i = 0; i + 1 < rings.size(); ++i)
        for (uint32_t s = 0; s < stride - 1; ++s) {
            // a lies on ring i and c straight after it on the next ring. With 8 sectors the stride
            // is 9, so ring 1, sector 2 gives a = first + 11 and c = first + 20.
            const uint32_t a = first + static_cast<uint32_t>(i) * stride + s;
            const uint32_t c = a + stride;
            b.Quad(a, a + 1, c + 1, c);
        }
}

// A flat disc as a fan around its centre. It adds its own rim instead of using the ring's
// vertices, whose normals point sideways; ny is 1 for a top and -1 for a bottom.
void BuildCap(Builder& b, float y, float radius, float ny, int sectors, const glm::vec3& size) {
    const glm::vec3 n{0, ny, 0};
    const uint32_t centre = b.Add(glm::vec3(0, y, 0) * size, n);
    const uint32_t first = static_cast<uint32_t>(b.positions.size());
    for (int s = 0; s <= sectors; ++s) {
        const float phi = glm::two_pi<float>() * static_cast<float>(s) / static_cast<float>(sectors);
        b.Add(glm::vec3(radius * std::cos(phi), y, radius * std::sin(phi)) * size, n);
    }
    for (int s = 0; s < sectors; ++s) b.Tri(centre, first + static_cast<uint32_t>(s), first + static_cast<uint32_t>(s) + 1);
}

void BuildSphere(Builder& b, const glm::vec3& size, int segments) {
    // Half as many stacks as segments, since pole to pole is half a turn: 16 segments give 8
    // stacks and 9 rings. At least 2 keeps a ring at the equator. The pole rings shrink to a
    // point, and Tri drops the empty triangles there.
    const int stacks = std::max(2, segments / 2);
    std::vector<Ring> rings;
    for (int i = 0; i <= stacks; ++i) {
        const float theta = glm::pi<float>() * static_cast<float>(i) / static_cast<float>(stacks);
        rings.push_back({0.5f * std::cos(theta), 0.5f * std::sin(theta), std::cos(theta), std::sin(theta)});
    }
    BuildRings(b, rings, segments, size);
}

// Radius 0.5 and height 2 before scaling. The size also applies to the half spheres, so an uneven
// one stretches them.
void BuildCapsule(Builder& b, const glm::vec3& size, int segments) {
    const int quarter = std::max(1, segments / 4);
    std::vector<Ring> rings;
    for (int i = 0; i <= quarter; ++i) { // upper half sphere, pole to equator
        const float theta = glm::half_pi<float>() * static_cast<float>(i) / static_cast<float>(quarter);
        rings.push_back({0.5f + 0.5f * std::cos(theta), 0.5f * std::sin(theta), std::cos(theta), std::sin(theta)});
    }
    // The equator is added a second time, now at y = -0.5; the quads between it and the one at 0.5
    // form the straight side.
    for (int i = 0; i <= quarter; ++i) { // lower half, equator to pole
        const float theta = glm::half_pi<float>() * (1.0f + static_cast<float>(i) / static_cast<float>(quarter));
        rings.push_back({-0.5f + 0.5f * std::cos(theta), 0.5f * std::sin(theta), std::cos(theta), std::sin(theta)});
    }
    BuildRings(b, rings, segments, size);
}

void BuildCylinder(Builder& b, const glm::vec3& size, int segments) {
    // Two rings with horizontal normals make the side, from y = 1 to y = -1; the caps close it.
    BuildRings(b, {{1.0f, 0.5f, 0.0f, 1.0f}, {-1.0f, 0.5f, 0.0f, 1.0f}}, segments, size);
    BuildCap(b, 1.0f, 0.5f, 1.0f, segments, size);
    BuildCap(b, -1.0f, 0.5f, -1.0f, segments, size);
}

void BuildCone(Builder& b, const glm::vec3& size, int segments) {
    // Side normals tilt up by the slope (radius 0.5 over height 1).
    const float len = std::sqrt(1.0f + 0.25f);
    // len is about 1.118, so the normal is about 0.447 up and 0.894 outwards. The tip is a ring of
    // radius 0 rather than one vertex, so that each sector keeps its own normal there; the half of
    // each quad that collapses is dropped by Tri.
    BuildRings(b, {{0.5f, 0.0f, 0.5f / len, 1.0f / len}, {-0.5f, 0.5f, 0.5f / len, 1.0f / len}}, segments, size);
    BuildCap(b, -0.5f, 0.5f, -1.0f, segments, size);
}

void BuildPlane(Builder& b, const glm::vec3& size) {
    const glm::vec3 n{0, 1, 0};
    // A plane has no thickness, so size.y is not used.
    const glm::vec3 s{size.x, 1.0f, size.z};
    const uint32_t a = b.Add(glm::vec3(-0.5f, 0, -0.5f) * s, n);
    const uint32_t c = b.Add(glm::vec3(0.5f, 0, -0.5f) * s, n);
    const uint32_t d = b.Add(glm::vec3(0.5f, 0, 0.5f) * s, n);
    const uint32_t e = b.Add(glm::vec3(-0.5f, 0, 0.5f) * s, n);
    b.Quad(a, c, d, e);
}

using PrimitiveKey = std::tuple<int, uint32_t, uint32_t, uint32_t, int>;

// The exact bits of a float, so that cache keys compare as integers. 0.0 and -0.0 therefore count
// as different sizes.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

} // namespace

Mesh::Mesh(Token, std::vector<glm::vec3> vertices, std::vector<glm::vec3> normals, std::vector<uint32_t> indices)
    : _vertices(std::move(vertices)), _normals(std::move(normals)), _indices(std::move(indices)), _id(NextMeshId()) {
    if (!_vertices.empty()) {
        // Starts from a real vertex; starting from zero would pull the origin into the bounds of a
        // mesh that lies away from it.
        _bounds.min = _bounds.max = _vertices.front();
        for (const glm::vec3& v : _vertices) {
            _bounds.min = glm::min(_bounds.min, v);
            _bounds.max = glm::max(_bounds.max, v);
        }
    }
}

// Returns null if the data does not fit together, and puts the reason in error if the caller
// passed one. The checks come first because the normals below are computed by indexing without
// further tests.
MeshPtr Mesh::FromData(std::vector<glm::vec3> vertices, std::vector<glm::vec3> normals, std::vector<uint32_t> indices,
                       std::string* error) {
    auto fail = [&](std::string message) -> MeshPtr {
        if (error) *error = std::move(message);
        return nullptr;
    };
    if (indices.size() % 3 != 0)
        return fail("the triangle list has " + std::to_string(indices.size()) + " indices, not a multiple of 3");
    for (size_t i = 0; i < indices.size(); ++i)
        if (indices[i] >= vertices.size())
            return fail("index " + std::to_string(indices[i]) + " at position " + std::to_string(i) +
                        " names no vertex (there are " + std::to_string(vertices.size()) + ")");
    for (size_t i = 0; i < vertices.size(); ++i)
        if (!std::isfinite(vertices[i].x) || !std::isfinite(vertices[i].y) || !std::isfinite(vertices[i].z))
            return fail("vertex " + std::to_string(i) + " is not a finite point");
    if (!normals.empty() && normals.size() != vertices.size())
        return fail("there are " + std::to_string(normals.size()) + " normals for " + std::to_string(vertices.size()) +
                    " vertices");
    if (normals.empty()) {
        // Sums the cross products of the triangles around each vertex, so larger triangles weigh
        // more. A vertex that no triangle uses stays at zero and gets the fallback below.
        normals.assign(vertices.size(), glm::vec3(0.0f));
        for (size_t t = 0; t + 2 < indices.size(); t += 3) {
            const glm::vec3& a = vertices[indices[t]];
            const glm::vec3 n = glm::cross(vertices[indices[t + 1]] - a, vertices[indices[t + 2]] - a); // area-weighted
            for (int k = 0; k < 3; ++k) normals[indices[t + static_cast<size_t>(k)]] += n;
        }
    }
    for (glm::vec3& n : normals) {
        const float len = glm::length(n);
        // Applies to the caller's normals as well, so they need not have unit length. Zero, NaN or
        // overflowing lengths become straight up.
        n = len > 1e-12f && std::isfinite(len) ? n / len : glm::vec3(0, 1, 0);
    }
    return std::make_shared<const Mesh>(Token{}, std::move(vertices), std::move(normals), std::move(indices));
}

MeshPtr Mesh::Primitive(PrimitiveType type, glm::vec3 size, int segments) {
    if (type == PrimitiveType::Custom) return nullptr;
    // Clamped before the key is built, so requests for 200 and 500 segments share the mesh with
    // 128.
    segments = std::clamp(segments, 3, 128);
    // One axis that is not finite replaces the whole size, not just that axis.
    if (!std::isfinite(size.x) || !std::isfinite(size.y) || !std::isfinite(size.z)) size = glm::vec3(1.0f);
    // Meshes are immutable: sharing them between filters is safe, and keeps the GPU copies few.
    static std::map<PrimitiveKey, std::weak_ptr<const Mesh>> cache;
    // Boxes and planes ignore the segments; a fixed 0 in the key keeps different counts from
    // making equal copies.
    const PrimitiveKey key{static_cast<int>(type), Bits(size.x), Bits(size.y), Bits(size.z),
                           type == PrimitiveType::Box || type == PrimitiveType::Plane ? 0 : segments};
    // An entry whose mesh is gone fails to lock; the mesh is then built again and the entry
    // overwritten.
    if (auto it = cache.find(key); it != cache.end())
        if (MeshPtr live = it->second.lock()) return live;
    // Removes only entries without a living mesh, so the cache can grow past 256 while more are in
    // use.
    if (cache.size() > 256) std::erase_if(cache, [](const auto& entry) { return entry.second.expired(); });

    Builder b;
    switch (type) {
    case PrimitiveType::Box: BuildBox(b, size); break;
    case PrimitiveType::Sphere: BuildSphere(b, size, segments); break;
    case PrimitiveType::Cylinder: BuildCylinder(b, size, segments); break;
    case PrimitiveType::Capsule: BuildCapsule(b, size, segments); break;
    case PrimitiveType::Cone: BuildCone(b, size, segments); break;
    case PrimitiveType::Plane: BuildPlane(b, size); break;
    case PrimitiveType::Custom: break;
    }
    auto mesh = std::make_shared<const Mesh>(Token{}, std::move(b.positions), std::move(b.normals), std::move(b.indices));
    // Stored as a weak pointer: the mesh lives only as long as someone outside the cache holds it.
    cache[key] = mesh;
    return mesh;
}

} // namespace Platform
