#pragma once
// A list that raises Changed after every modification: Add, a successful Remove, RemoveAt, item
// replacement (Set) and Clear (one event for the whole clear). Elements that are observable
// records (std::shared_ptr to an IObservableModel) are watched while they are in the list, so a
// change inside an element raises the list's Changed as well.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/Event.h"
#include "stats/IObservableModel.h"
#include "stats/StatTypeName.h"

namespace Plugins::Utility {

template <class T>
class ObservableList {
public:
    using value_type = T;
    using const_iterator = typename std::vector<T>::const_iterator;

    ObservableList() = default;
    ~ObservableList() {
        for (size_t i = 0; i < _items.size(); ++i) Detail::StopObserving(_items[i], _subscriptions[i]);
    }
    // Handlers refer to the list itself, so it stays where it was made (share it by pointer).
    ObservableList(const ObservableList&) = delete;
    ObservableList& operator=(const ObservableList&) = delete;

    Platform::Event<> Changed;

    static std::string TypeName() {
        return "ObservableList<" + ::Tovarel::Plugins::TovStats::Models::TypeNameOf<T>() + ">";
    }

    void Add(T item) {
        _subscriptions.push_back(Watch(item));
        _items.push_back(std::move(item));
        Changed.Raise();
    }

    // Removes the first equal element; false (and no event) when there is none.
    bool Remove(const T& item) {
        for (size_t i = 0; i < _items.size(); ++i) {
            if (_items[i] == item) {
                RemoveAt(i);
                return true;
            }
        }
        return false;
    }

    // Throws std::out_of_range for an index past the end.
    void RemoveAt(size_t index) {
        CheckIndex(index);
        Detail::StopObserving(_items[index], _subscriptions[index]);
        _items.erase(_items.begin() + static_cast<std::ptrdiff_t>(index));
        _subscriptions.erase(_subscriptions.begin() + static_cast<std::ptrdiff_t>(index));
        Changed.Raise();
    }

    // Replaces the element at index. Throws std::out_of_range for an index past the end.
    void Set(size_t index, T item) {
        CheckIndex(index);
        Detail::StopObserving(_items[index], _subscriptions[index]);
        _subscriptions[index] = Watch(item);
        _items[index] = std::move(item);
        Changed.Raise();
    }

    void Clear() {
        for (size_t i = 0; i < _items.size(); ++i) Detail::StopObserving(_items[i], _subscriptions[i]);
        _items.clear();
        _subscriptions.clear();
        Changed.Raise();
    }

    size_t Count() const { return _items.size(); }
    bool Empty() const { return _items.empty(); }
    // Throws std::out_of_range for an index past the end.
    const T& operator[](size_t index) const {
        CheckIndex(index);
        return _items[index];
    }
    bool Contains(const T& item) const {
        for (const T& each : _items)
            if (each == item) return true;
        return false;
    }
    const std::vector<T>& Items() const { return _items; }
    const_iterator begin() const { return _items.begin(); }
    const_iterator end() const { return _items.end(); }

private:
    Platform::SubscriptionId Watch(const T& item) {
        return Detail::Observe(item, [this] { Changed.Raise(); });
    }
    void CheckIndex(size_t index) const {
        if (index >= _items.size())
            throw std::out_of_range("ObservableList index " + std::to_string(index) + " is out of range (count " +
                                    std::to_string(_items.size()) + ")");
    }

    std::vector<T> _items;
    std::vector<Platform::SubscriptionId> _subscriptions; // parallel to _items; 0 for plain values
};

} // namespace Plugins::Utility
