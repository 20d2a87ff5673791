#pragma once
// The 32 named physics layers. A game object's layer (GameObject::Layer) is an index 0..31; a
// layer mask is a bit set of layers. Names are the project's settings, not a scene's; they are
// the running engine's, and a new engine starts from the defaults.
#include <initializer_list>
#include <string>
#include <string_view>

namespace Platform {

struct LayerMask {
    static constexpr int LayerCount = 32;

    int value = 0;

    constexpr LayerMask() = default;
    constexpr LayerMask(int mask) : value(mask) {}
    constexpr operator int() const { return value; }
    constexpr bool Contains(int layer) const {
        return layer >= 0 && layer < LayerCount && (static_cast<unsigned>(value) >> layer & 1u) != 0;
    }

    // -1 for a name no layer carries (and for the empty name).
    static int NameToLayer(std::string_view name);
    // "" for an unnamed or out-of-range layer.
    static std::string LayerToName(int layer);
    // Names a layer (an empty name clears it). Out-of-range layers are refused with an error.
    static bool SetLayerName(int layer, std::string name);
    // The mask of the named layers; unknown names are skipped.
    static int GetMask(std::initializer_list<std::string_view> names);
    template <class... Names>
    static int GetMask(const Names&... names) {
        return GetMask({std::string_view(names)...});
    }
};

} // namespace Platform
