#include "platform/core/TypeId.h"

#include <unordered_map>

namespace Platform::TypeIds {

namespace Detail {
std::vector<std::vector<uint8_t>> isA;

uint8_t Remember(TypeId object, TypeId queried, bool answer) {
    const uint8_t value = answer ? Yes : No;
    if (object == 0 || queried == 0) return value;
    if (object >= isA.size()) isA.resize(object + 1);
    std::vector<uint8_t>& row = isA[object];
    if (queried >= row.size()) row.resize(queried + 1, Unknown);
    row[queried] = value;
    return value;
}
} // namespace Detail

TypeId Of(const std::type_info& type) {
    // Keyed by the type_info's address: one object per class in a statically linked program
    // (a second one, as a shared library may bring, only costs a second number).
    static std::unordered_map<const std::type_info*, TypeId> ids;
    auto [it, added] = ids.try_emplace(&type, static_cast<TypeId>(ids.size() + 1));
    return it->second;
}

} // namespace Platform::TypeIds
