#pragma once
// A dictionary that raises Changed after every modification: Add, Set (add or replace), a
// successful Remove and Clear (one event). Entries keep their insertion order in parallel key and
// value arrays, which is also how they are serialised. Values that are observable records are
// watched like the elements of an ObservableList.
//
// Lookups walk the key array: these dictionaries hold a handful of entries of a player record.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/Event.h"
#include "stats/IObservableModel.h"
#include "stats/StatTypeName.h"

namespace Plugins::Utility {

template <class TKey, class TValue>
class ObservableDict {
public:
    ObservableDict() = default;
    ~ObservableDict() {
        for (size_t i = 0; i < _values.size(); ++i) Detail::StopObserving(_values[i], _subscriptions[i]);
    }
    ObservableDict(const ObservableDict&) = delete;
    ObservableDict& operator=(const ObservableDict&) = delete;

    Platform::Event<> Changed;

    static std::string TypeName() {
        using ::Tovarel::Plugins::TovStats::Models::TypeNameOf;
        return "ObservableDict<" + TypeNameOf<TKey>() + ", " + TypeNameOf<TValue>() + ">";
    }

    // Adds a new entry; false (nothing changes, no event) when the key is already present.
    bool Add(TKey key, TValue value) {
        if (IndexOf(key) != npos) return false;
        Append(std::move(key), std::move(value));
        Changed.Raise();
        return true;
    }

    // Adds the entry or replaces the value of an existing key.
    void Set(const TKey& key, TValue value) {
        const size_t index = IndexOf(key);
        if (index == npos) {
            Append(key, std::move(value));
        } else {
            Detail::StopObserving(_values[index], _subscriptions[index]);
            _subscriptions[index] = Watch(value);
            _values[index] = std::move(value);
        }
        Changed.Raise();
    }

    bool Remove(const TKey& key) {
        const size_t index = IndexOf(key);
        if (index == npos) return false;
        Detail::StopObserving(_values[index], _subscriptions[index]);
        const auto at = static_cast<std::ptrdiff_t>(index);
        _keys.erase(_keys.begin() + at);
        _values.erase(_values.begin() + at);
        _subscriptions.erase(_subscriptions.begin() + at);
        Changed.Raise();
        return true;
    }

    void Clear() {
        for (size_t i = 0; i < _values.size(); ++i) Detail::StopObserving(_values[i], _subscriptions[i]);
        _keys.clear();
        _values.clear();
        _subscriptions.clear();
        Changed.Raise();
    }

    bool ContainsKey(const TKey& key) const { return IndexOf(key) != npos; }
    // The value of key, or nullptr when absent.
    const TValue* Find(const TKey& key) const {
        const size_t index = IndexOf(key);
        return index == npos ? nullptr : &_values[index];
    }
    // Throws std::out_of_range when the key is absent.
    const TValue& At(const TKey& key) const {
        if (const TValue* value = Find(key)) return *value;
        throw std::out_of_range("ObservableDict has no such key");
    }
    size_t Count() const { return _keys.size(); }
    // Keys and values in insertion order; the same index pairs them.
    const std::vector<TKey>& Keys() const { return _keys; }
    const std::vector<TValue>& Values() const { return _values; }

private:
    static constexpr size_t npos = static_cast<size_t>(-1);

    size_t IndexOf(const TKey& key) const {
        for (size_t i = 0; i < _keys.size(); ++i)
            if (_keys[i] == key) return i;
        return npos;
    }
    void Append(TKey key, TValue value) {
        _subscriptions.push_back(Watch(value));
        _keys.push_back(std::move(key));
        _values.push_back(std::move(value));
    }
    Platform::SubscriptionId Watch(const TValue& value) {
        return Detail::Observe(value, [this] { Changed.Raise(); });
    }

    std::vector<TKey> _keys;
    std::vector<TValue> _values;
    std::vector<Platform::SubscriptionId> _subscriptions; // parallel to _values; 0 for plain values
};

} // namespace Plugins::Utility
