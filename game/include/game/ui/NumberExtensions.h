#pragma once
#include <algorithm>

namespace Game::Scripts::Utils {

class NumberExtensions {
public:
    // value limited to the range between the two edges, given in either order.
    static float Clamp(float value, float edge1, float edge2) {
        const float low = std::min(edge1, edge2);
        const float high = std::max(edge1, edge2);
        return std::clamp(value, low, high);
    }
};

} // namespace Game::Scripts::Utils
