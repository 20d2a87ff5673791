#pragma once
// A fingerprint of the running game, for checking that a change meant to make a frame cheaper
// plays exactly the same game: the poses of every active object in scene order (names, world
// positions and rotations, bit for bit) and the live particles of every active effect. Objects
// kept for re-use while inactive are left out, so a pooled effect digests like a new one.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"
#include "platform/core/Transform.h"
#include "platform/graphics/ParticleSystem.h"

namespace Bench {

class Digest {
public:
    void Add(const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) _hash = (_hash ^ bytes[i]) * 0x100000001B3ull; // FNV-1a
    }
    template <class T>
    void AddValue(const T& value) {
        Add(&value, sizeof value);
    }

    void AddScene(const Platform::Scene& scene) {
        for (const auto& object : scene.Objects()) {
            if (!object->ActiveInHierarchy() || object->IsDestroyRequested()) continue;
            Add(object->Name().data(), object->Name().size());
            const Platform::Transform& t = object->GetTransform();
            AddValue(t.Position());
            AddValue(t.Rotation());
            if (const auto* particles = object->GetComponent<Platform::ParticleSystem>()) {
                AddValue(particles->ParticleCount());
                for (const Platform::Particle& p : particles->Particles()) {
                    AddValue(p.position + 0.0f); // -0 and +0 alike
                    AddValue(p.velocity + 0.0f);
                }
            }
        }
    }

    uint64_t Value() const { return _hash; }
    std::string Hex() const {
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(_hash));
        return text;
    }

private:
    uint64_t _hash = 0xCBF29CE484222325ull;
};

} // namespace Bench
