#pragma once
// A list with two named ends: the front is the stack end, the back the queue end. Taking from the
// front gives pushed entries newest first, ahead of every appended entry, and appended entries in
// arrival order. Enumeration runs front to back.
#include <algorithm>
#include <cstddef>
#include <list>
#include <optional>
#include <utility>

namespace KavroNavigation {

template <class T>
class StackQueue {
public:
    using const_iterator = typename std::list<T>::const_iterator;

    void Push(T item) { _items.push_front(std::move(item)); }
    void Enqueue(T item) { _items.push_back(std::move(item)); }
    // The front element, removed; nothing when empty.
    std::optional<T> Pop() {
        if (_items.empty()) return std::nullopt;
        std::optional<T> item(std::move(_items.front()));
        _items.pop_front();
        return item;
    }
    // The back element, removed; nothing when empty.
    std::optional<T> Dequeue() {
        if (_items.empty()) return std::nullopt;
        std::optional<T> item(std::move(_items.back()));
        _items.pop_back();
        return item;
    }
    // Without removing; nullptr when empty.
    const T* PeekStack() const { return _items.empty() ? nullptr : &_items.front(); }
    const T* PeekQueue() const { return _items.empty() ? nullptr : &_items.back(); }
    size_t Count() const { return _items.size(); }
    void Clear() { _items.clear(); }
    // Whether an element equal to item is in the list.
    bool CheckIfExists(const T& item) const { return std::find(_items.begin(), _items.end(), item) != _items.end(); }

    const_iterator begin() const { return _items.begin(); }
    const_iterator end() const { return _items.end(); }

private:
    std::list<T> _items;
};

} // namespace KavroNavigation
