#pragma once
// A small number per C++ class, handed out on first use, so that lookups by type cost a compare:
// engine systems by their class, components by theirs. Every component remembers the number of
// its own (most derived) class; whether that class is a queried class (itself, a base, an
// interface it implements) is worked out once per pair of classes and kept.
#include <cstdint>
#include <typeinfo>
#include <vector>

namespace Platform {

using TypeId = uint32_t; // 0 is no class

namespace TypeIds {

// The number of a class; the same for every query of it.
TypeId Of(const std::type_info& type);
template <class T>
TypeId Of() {
    static const TypeId id = Of(typeid(T));
    return id;
}

namespace Detail {
enum : uint8_t { Unknown = 0, Yes = 1, No = 2 };
// Answers to "is an object of class [row] also a [column]?", by class numbers.
extern std::vector<std::vector<uint8_t>> isA;
inline uint8_t Cached(TypeId object, TypeId queried) {
    if (object >= isA.size()) return Unknown;
    const std::vector<uint8_t>& row = isA[object];
    return queried < row.size() ? row[queried] : Unknown;
}
// Keeps the answer (unless the object's class has no number) and returns it as Yes or No.
uint8_t Remember(TypeId object, TypeId queried, bool answer);
} // namespace Detail

} // namespace TypeIds
} // namespace Platform
