/*
 * Exercises the dictionary by itself, without scene files: its map operations and the two hooks
 * that turn the live map into parallel key and value arrays and back. OnBeforeSerialize fills the
 * arrays from the map. For loading, SetStoredArrays must come first; OnAfterDeserialize then
 * rebuilds the map from the arrays and drops them. An absent array is not the same as an empty
 * one, and arrays that cannot be paired leave the map as it was.
 */
#include "foundation/SerializableDictionary.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/EngineLog.h"

namespace SD = KavroUtils::SerializableDictionary;

namespace {

using Dict = SD::SerializableDictionary<std::string, int>;

// Values stored as text, as a dictionary would for a value type the scene format cannot hold.
class TextStoredDictionary : public SD::SerializableDictionaryBase<int, double, std::string> {
protected:
    // Overwrites an element that must already exist, so the array has to be sized before this is
    // called. std::to_string prints six decimals: 0.5 becomes "0.500000", which reads back
    // exactly, while a value with more decimals would be rounded.
    void SetValue(std::vector<std::string>& storage, size_t index, const double& value) override {
        storage[index] = std::to_string(value);
    }
    // The inverse of SetValue. std::stod throws on text that does not start with a number.
    double GetValue(const std::vector<std::string>& storage, size_t index) const override {
        return std::stod(storage[index]);
    }
};

// Copies the entries into an ordered map, so that two dictionaries can be compared whatever order
// they enumerate in.
template <class D>
auto Contents(const D& dict) {
    std::map<typename D::Map::key_type, typename D::Map::mapped_type> out;
    for (const auto& [k, v] : dict) out.emplace(k, v);
    return out;
}

TEST(SerializableDictionary, SharesTheNonGenericRoot) {
    Dict dict;
    TextStoredDictionary text;
    // The two dictionaries differ in key, value and storage types, yet both convert to the base
    // without template arguments. From there dynamic_cast finds the real type again and gives null
    // for the one that is not a Dict.
    const SD::SerializableDictionaryBase<>* roots[] = {&dict, &text};
    EXPECT_NE(dynamic_cast<const Dict*>(roots[0]), nullptr);
    EXPECT_EQ(dynamic_cast<const Dict*>(roots[1]), nullptr);
}

TEST(SerializableDictionary, RoundTripThroughTheSceneHooks) {
    Dict source;
    source.Add("coins", 640);
    source.Add("level", 3);
    source["gems"] = 12;
    EXPECT_FALSE(source.StoredKeys().has_value());

    source.OnBeforeSerialize();
    // Both optionals must hold an array before they are dereferenced below.
    ASSERT_TRUE(source.StoredKeys() && source.StoredValues());
    const auto keys = *source.StoredKeys();
    const auto values = *source.StoredValues();
    ASSERT_EQ(keys.size(), 3u);
    ASSERT_EQ(values.size(), 3u);
    // The arrays follow the live map's enumeration order, pair by pair.
    EXPECT_EQ(keys, source.Keys());
    EXPECT_EQ(values, source.Values());
    // The indexer inserts missing keys, so the count check that follows also proves that each
    // stored key was already in the map: a foreign one would have raised the count above 3.
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(source[keys[i]], values[i]);
    // Saving does not disturb the live map.
    EXPECT_EQ(source.Count(), 3u);

    Dict loaded;
    loaded.SetStoredArrays(keys, values);
    loaded.OnAfterDeserialize();
    EXPECT_EQ(Contents(loaded), Contents(source));
    EXPECT_FALSE(loaded.StoredKeys().has_value());
    EXPECT_FALSE(loaded.StoredValues().has_value());
}

TEST(SerializableDictionary, EmptyDictionaryRoundTrips) {
    Dict source;
    source.OnBeforeSerialize();
    ASSERT_TRUE(source.StoredKeys() && source.StoredValues());
    EXPECT_TRUE(source.StoredKeys()->empty());
    Dict loaded;
    // Two empty arrays do pair up, so loading them clears this entry. Absent arrays would have
    // left it in place.
    loaded["stale"] = 1;
    loaded.SetStoredArrays(*source.StoredKeys(), *source.StoredValues());
    loaded.OnAfterDeserialize();
    EXPECT_EQ(loaded.Count(), 0u);
}

TEST(SerializableDictionary, StorageTypeIsConvertedBothWays) {
    TextStoredDictionary source;
    source.Add(1, 0.5);
    source.Add(2, -4.25);
    source.OnBeforeSerialize();
    ASSERT_TRUE(source.StoredValues());
    // Each expected text is looked up through the stored key at the same index, so the check does
    // not depend on the order in which the map enumerates.
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ((*source.StoredValues())[i], std::to_string(source[(*source.StoredKeys())[i]]));

    TextStoredDictionary loaded;
    loaded.SetStoredArrays(source.StoredKeys(), source.StoredValues());
    loaded.OnAfterDeserialize();
    EXPECT_EQ(Contents(loaded), (std::map<int, double>{{1, 0.5}, {2, -4.25}}));
}

TEST(SerializableDictionary, LoadingReplacesLiveContentAndLaterKeysWin) {
    Dict dict;
    dict["old"] = 1;
    // The pairs are applied in array order, so the second "a" replaces 1 with 3. "old" disappears
    // because loading does not merge with what was there.
    dict.SetStoredArrays(std::vector<std::string>{"a", "b", "a"}, std::vector<int>{1, 2, 3});
    dict.OnAfterDeserialize();
    EXPECT_EQ(Contents(dict), (std::map<std::string, int>{{"a", 3}, {"b", 2}}));
}

TEST(SerializableDictionary, ArraysThatDoNotPairUpLeaveTheMapAlone) {
    struct Case {
        const char* what;
        std::optional<std::vector<std::string>> keys;
        std::optional<std::vector<int>> values;
    };
    // Covers a length mismatch in both directions and each array missing by itself. No common part
    // is rescued: three keys with two values give no entries, not two.
    const std::vector<Case> cases = {
        {"more keys", std::vector<std::string>{"a", "b", "c"}, std::vector<int>{1, 2}},
        {"more values", std::vector<std::string>{"a"}, std::vector<int>{1, 2}},
        {"no keys", std::nullopt, std::vector<int>{1}},
        {"no values", std::vector<std::string>{"a"}, std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh object loads as an empty dictionary.
        Dict fresh;
        fresh.SetStoredArrays(c.keys, c.values);
        fresh.OnAfterDeserialize();
        EXPECT_EQ(fresh.Count(), 0u) << c.what;
        // The arrays stay where the loader put them.
        EXPECT_EQ(fresh.StoredKeys(), c.keys) << c.what;
        EXPECT_EQ(fresh.StoredValues(), c.values) << c.what;

        // The same arrays against a map with content: "keep" survives, so the mismatch has to be
        // noticed before the map is cleared.
        Dict filled;
        filled["keep"] = 9;
        filled.SetStoredArrays(c.keys, c.values);
        filled.OnAfterDeserialize();
        EXPECT_EQ(Contents(filled), (std::map<std::string, int>{{"keep", 9}})) << c.what;
    }
}

TEST(SerializableDictionary, AddingAnExistingKeyIsAnErrorThatKeepsTheEntry) {
    Platform::EngineLog::Capture capture;
    Dict dict;
    EXPECT_TRUE(dict.Add("k", 1));
    EXPECT_FALSE(dict.Add("k", 2));
    EXPECT_FALSE(dict.Add({"k", 3}));
    EXPECT_EQ(dict["k"], 1);
    EXPECT_EQ(dict.Count(), 1u);
    // One error for each refused call, one from the overload with key and value and one from the
    // overload with a pair.
    EXPECT_EQ(capture.On(Platform::LogChannel::Error).size(), 2u);
}

TEST(SerializableDictionary, DictionaryOperations) {
    Dict dict;
    dict.Add("a", 1);
    dict.Add({"b", 2});
    EXPECT_EQ(dict["missing"], 0); // the indexer inserts a default entry
    EXPECT_EQ(dict.Count(), 3u);
    EXPECT_TRUE(dict.ContainsKey("missing"));

    int value = 99;
    EXPECT_TRUE(dict.TryGetValue("b", value));
    EXPECT_EQ(value, 2);
    // A failed lookup also writes to the out parameter: it falls from 2 to the default 0 and does
    // not keep its last value.
    EXPECT_FALSE(dict.TryGetValue("zzz", value));
    EXPECT_EQ(value, 0);

    EXPECT_TRUE(dict.Contains({"a", 1}));
    EXPECT_FALSE(dict.Contains({"a", 2}));
    // An absent key with the default value: a lookup through the inserting indexer would wrongly
    // find this pair.
    EXPECT_FALSE(dict.Contains({"q", 0}));

    // The spelled-out type selects the overload that needs key and value to match. The calls with
    // a plain string further down go by key alone.
    EXPECT_FALSE(dict.Remove(Dict::KeyValuePair{"a", 5})); // value differs: kept
    EXPECT_TRUE(dict.ContainsKey("a"));
    EXPECT_TRUE(dict.Remove(Dict::KeyValuePair{"a", 1}));
    EXPECT_FALSE(dict.ContainsKey("a"));
    // This key is there only because the indexer inserted it above, so the first removal succeeds
    // and the second finds nothing.
    EXPECT_TRUE(dict.Remove("missing"));
    EXPECT_FALSE(dict.Remove("missing"));
    EXPECT_EQ(dict.Keys(), std::vector<std::string>{"b"});
    EXPECT_EQ(dict.Values(), std::vector<int>{2});

    dict.Clear();
    EXPECT_EQ(dict.Count(), 0u);
    EXPECT_EQ(dict.begin(), dict.end());
}

TEST(SerializableDictionary, CopyToChecksRoom) {
    Platform::EngineLog::Capture capture;
    Dict dict;
    dict.Add("a", 1);
    dict.Add("b", 2);
    // Three slots for two entries: start index 2 leaves room for one, 4 lies beyond the end, and 1
    // fits exactly, filling slots 1 and 2.
    std::vector<Dict::KeyValuePair> target(3, {"x", -1});

    EXPECT_FALSE(dict.CopyTo(target, 2));
    EXPECT_FALSE(dict.CopyTo(target, 4));
    EXPECT_EQ(target, (std::vector<Dict::KeyValuePair>(3, {"x", -1}))); // nothing written
    EXPECT_TRUE(capture.Contains(Platform::LogChannel::Error, "CopyTo"));

    ASSERT_TRUE(dict.CopyTo(target, 1));
    EXPECT_EQ(target[0], (Dict::KeyValuePair{"x", -1}));
    // Gathered into a map because the copied entries may arrive in either order.
    const std::map<std::string, int> copied{target[1], target[2]};
    EXPECT_EQ(copied, (std::map<std::string, int>{{"a", 1}, {"b", 2}}));
}

} // namespace
