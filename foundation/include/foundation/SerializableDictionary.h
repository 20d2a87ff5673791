#pragma once
// A dictionary that scene files can hold. Scene data stores flat arrays, not maps, so the live
// map is written out as a key array and a value array just before saving (OnBeforeSerialize) and
// rebuilt from them right after loading (OnAfterDeserialize). The value array may use a storage
// type other than the value type (for values the scene format cannot hold directly); subclasses
// convert in SetValue/GetValue.
//
// SerializableDictionaryBase<> is the non-generic root, so code can recognise any of these
// dictionaries without knowing its types.
#include <cstddef>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/EngineLog.h"

namespace KavroUtils::SerializableDictionary {

template <class TKey = void, class TValue = void, class TValueStorage = void>
class SerializableDictionaryBase;

template <>
class SerializableDictionaryBase<void, void, void> {
public:
    virtual ~SerializableDictionaryBase() = default;
};

template <class TKey, class TValue, class TValueStorage>
class SerializableDictionaryBase : public SerializableDictionaryBase<> {
public:
    using Map = std::unordered_map<TKey, TValue>;
    using KeyValuePair = std::pair<TKey, TValue>;
    using iterator = typename Map::iterator;
    using const_iterator = typename Map::const_iterator;

    // The dictionary: reads and writes go to the live map.
    TValue& operator[](const TKey& key) { return _dict[key]; }

    // Adding a key that is already present is an error: it is logged and the entry is kept.
    bool Add(const TKey& key, const TValue& value) {
        if (_dict.try_emplace(key, value).second) return true;
        Platform::EngineLog::Error("SerializableDictionary.Add: an item with the same key has already been added");
        return false;
    }
    bool Add(const KeyValuePair& item) { return Add(item.first, item.second); }

    bool ContainsKey(const TKey& key) const { return _dict.find(key) != _dict.end(); }
    // True when the key is present with an equal value.
    bool Contains(const KeyValuePair& item) const {
        auto it = _dict.find(item.first);
        return it != _dict.end() && it->second == item.second;
    }
    bool Remove(const TKey& key) { return _dict.erase(key) > 0; }
    // Removes the entry only when its value is equal too.
    bool Remove(const KeyValuePair& item) {
        auto it = _dict.find(item.first);
        if (it == _dict.end() || !(it->second == item.second)) return false;
        _dict.erase(it);
        return true;
    }
    // On a missing key `value` is reset to TValue{} and the answer is false.
    bool TryGetValue(const TKey& key, TValue& value) const {
        auto it = _dict.find(key);
        if (it == _dict.end()) {
            value = TValue{};
            return false;
        }
        value = it->second;
        return true;
    }
    size_t Count() const { return _dict.size(); }
    void Clear() { _dict.clear(); }

    // Keys and values in the map's enumeration order (the same order for both).
    std::vector<TKey> Keys() const {
        std::vector<TKey> keys;
        keys.reserve(_dict.size());
        for (const auto& entry : _dict) keys.push_back(entry.first);
        return keys;
    }
    std::vector<TValue> Values() const {
        std::vector<TValue> values;
        values.reserve(_dict.size());
        for (const auto& entry : _dict) values.push_back(entry.second);
        return values;
    }

    // Copies every entry into target starting at index; false (and nothing copied) when they
    // do not fit.
    bool CopyTo(std::span<KeyValuePair> target, size_t index) const {
        if (index > target.size() || target.size() - index < _dict.size()) {
            Platform::EngineLog::Error("SerializableDictionary.CopyTo: the target is too small");
            return false;
        }
        for (const auto& entry : _dict) target[index++] = KeyValuePair(entry.first, entry.second);
        return true;
    }

    iterator begin() { return _dict.begin(); }
    iterator end() { return _dict.end(); }
    const_iterator begin() const { return _dict.begin(); }
    const_iterator end() const { return _dict.end(); }

    // Before the scene saver reads the stored arrays.
    virtual void OnBeforeSerialize() {
        const size_t n = _dict.size();
        std::vector<TKey> keys;
        keys.reserve(n);
        std::vector<TValueStorage> values(n);
        size_t i = 0;
        for (const auto& [key, value] : _dict) {
            keys.push_back(key);
            SetValue(values, i++, value);
        }
        _keys = std::move(keys);
        _values = std::move(values);
    }

    // After the scene loader set the stored arrays. Arrays that are missing or of different
    // lengths cannot be paired up: the live map is left as it is and the arrays stay for a look.
    virtual void OnAfterDeserialize() {
        if (!_keys || !_values || _keys->size() != _values->size()) return;
        _dict.clear();
        for (size_t i = 0; i < _keys->size(); ++i) _dict.insert_or_assign((*_keys)[i], GetValue(*_values, i));
        _keys.reset();
        _values.reset();
    }

    // The stored arrays as the scene saver and loader see them; absent outside serialization.
    const std::optional<std::vector<TKey>>& StoredKeys() const { return _keys; }
    const std::optional<std::vector<TValueStorage>>& StoredValues() const { return _values; }
    void SetStoredArrays(std::optional<std::vector<TKey>> keys, std::optional<std::vector<TValueStorage>> values) {
        _keys = std::move(keys);
        _values = std::move(values);
    }

protected:
    virtual void SetValue(std::vector<TValueStorage>& storage, size_t index, const TValue& value) = 0;
    virtual TValue GetValue(const std::vector<TValueStorage>& storage, size_t index) const = 0;

private:
    Map _dict;
    std::optional<std::vector<TKey>> _keys;
    std::optional<std::vector<TValueStorage>> _values;
};

// The common case: values are stored as they are.
template <class TKey, class TValue>
class SerializableDictionary : public SerializableDictionaryBase<TKey, TValue, TValue> {
protected:
    void SetValue(std::vector<TValue>& storage, size_t index, const TValue& value) override { storage[index] = value; }
    TValue GetValue(const std::vector<TValue>& storage, size_t index) const override { return storage[index]; }
};

} // namespace KavroUtils::SerializableDictionary
