#pragma once
// Small list helpers: shuffling, identity lookup, random picks and index ranges.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/Random.h"

namespace Game::Scripts::Helpers::ListExtensions {

namespace Detail {
template <class T>
const void* Identity(const T& element) {
    if constexpr (std::is_pointer_v<T>) return static_cast<const void*>(element);
    else if constexpr (requires { element.get(); }) return static_cast<const void*>(element.get());
    else if constexpr (requires { element.Get(); }) return static_cast<const void*>(element.Get());
    else return static_cast<const void*>(std::addressof(element));
}
inline int Draw(int fromInclusive, int toExclusive) { return Platform::Random::Range(fromInclusive, toExclusive); }
} // namespace Detail

// Fisher-Yates in place.
template <class T>
void Shuffle(std::vector<T>& list) {
    const int count = static_cast<int>(list.size());
    for (int i = 0; i < count - 1; ++i) {
        const int j = Detail::Draw(i, count);
        std::swap(list[static_cast<size_t>(i)], list[static_cast<size_t>(j)]);
    }
}

// Index of the element that is the very same object as `o` (pointers, smart pointers and Refs
// compare what they point at; plain values compare addresses); -1 when absent.
template <class T, class O>
int IndexOf(const std::vector<T>& list, const O& o) {
    const void* wanted = Detail::Identity(o);
    for (size_t i = 0; i < list.size(); ++i)
        if (Detail::Identity(list[i]) == wanted) return static_cast<int>(i);
    return -1;
}

// Up to 100 draws for one that satisfies the predicate; then (or without a predicate) one more
// untested draw. The range is clamped to the list; an empty range gives null instead of an element.
template <class T>
T* GetRandomElement(std::vector<T>& list, int startIndex, int endIndex, const std::function<bool(const T&)>& predicate = {}) {
    if (startIndex < 0) startIndex = 0;
    if (endIndex > static_cast<int>(list.size())) endIndex = static_cast<int>(list.size());
    if (startIndex >= endIndex) return nullptr;
    if (predicate) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            T& candidate = list[static_cast<size_t>(Detail::Draw(startIndex, endIndex))];
            if (predicate(candidate)) return &candidate;
        }
    }
    return &list[static_cast<size_t>(Detail::Draw(startIndex, endIndex))];
}

template <class T>
T* GetRandomElement(std::vector<T>& list, const std::function<bool(const T&)>& predicate = {}) {
    return GetRandomElement(list, 0, static_cast<int>(list.size()), predicate);
}

// The elements from startIndex up to but not including endIndex (clamped to the list).
template <class T>
std::vector<T> Subset(const std::vector<T>& list, int startIndex, int endIndex) {
    std::vector<T> out;
    if (startIndex < 0) startIndex = 0;
    if (endIndex > static_cast<int>(list.size())) endIndex = static_cast<int>(list.size());
    for (int i = startIndex; i < endIndex; ++i) out.push_back(list[static_cast<size_t>(i)]);
    return out;
}

} // namespace Game::Scripts::Helpers::ListExtensions
