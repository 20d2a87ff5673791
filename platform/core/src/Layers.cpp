/*
 * Keeps the engine's table of layer names and turns names into layer indexes, indexes into names,
 * and lists of names into bit masks. The table lives in an engine service, so lookups and renames
 * work on the same array.
 */
#include "platform/core/Layers.h"

#include <array>

#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"

namespace Platform {

namespace {

using Names = std::array<std::string, LayerMask::LayerCount>;

Names DefaultNames() {
    Names n;
    n[0] = "Default";
    n[1] = "TransparentFX";
    n[2] = "Ignore Raycast";
    n[4] = "Water";
    n[5] = "UI";
    return n;
}

struct LayerNameTable {
    Names names = DefaultNames();
};
Names& LayerNames() { return Service<LayerNameTable>().names; }

} // namespace

int LayerMask::NameToLayer(std::string_view name) {
    // Unnamed slots such as 3 hold empty strings, so an empty name would otherwise match the first
    // of them.
    if (name.empty()) return -1;
    const Names& names = LayerNames();
    for (int i = 0; i < LayerCount; ++i)
        if (names[i] == name) return i;
    return -1;
}

std::string LayerMask::LayerToName(int layer) {
    if (layer < 0 || layer >= LayerCount) return {};
    return LayerNames()[layer];
}

bool LayerMask::SetLayerName(int layer, std::string name) {
    if (layer < 0 || layer >= LayerCount) {
        EngineLog::Error("Layer " + std::to_string(layer) + " is out of range (0..31); its name was not set.");
        return false;
    }
    LayerNames()[layer] = std::move(name);
    return true;
}

int LayerMask::GetMask(std::initializer_list<std::string_view> names) {
    // Unsigned, because layer 31 sets the top bit, which is the sign bit of the int returned.
    unsigned mask = 0;
    for (std::string_view n : names) {
        const int layer = NameToLayer(n);
        // Unknown names add no bit and repeated ones change nothing: "Water" and "UI" give 16 | 32
        // = 48.
        if (layer >= 0) mask |= 1u << layer;
    }
    return static_cast<int>(mask);
}

} // namespace Platform
