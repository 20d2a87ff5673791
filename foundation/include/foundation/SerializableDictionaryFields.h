#pragma once
// Lets scene files hold serializable dictionaries: a field of such a type is written as
// {"keys": [...], "values": [...]}. Loading hands the two arrays to the dictionary and calls its
// after-load hook (arrays of different lengths leave it empty, as the hook says); saving calls
// the before-save hook on a copy and writes the arrays it produced.
#include <optional>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/SerializableDictionary.h"
#include "platform/core/FieldCodec.h"

namespace KavroUtils::SerializableDictionary::Detail {

template <class K, class V, class S>
std::true_type IsDictionary(const SerializableDictionaryBase<K, V, S>*);
std::false_type IsDictionary(...);
template <class K, class V, class S>
K KeyOf(const SerializableDictionaryBase<K, V, S>*);
template <class K, class V, class S>
S StorageOf(const SerializableDictionaryBase<K, V, S>*);

template <class T>
concept Dictionary = decltype(IsDictionary(static_cast<T*>(nullptr)))::value && std::is_default_constructible_v<T> &&
                     std::is_copy_constructible_v<T>;

} // namespace KavroUtils::SerializableDictionary::Detail

template <class T>
    requires KavroUtils::SerializableDictionary::Detail::Dictionary<T>
struct Platform::FieldCodec<T> {
    using Key = decltype(KavroUtils::SerializableDictionary::Detail::KeyOf(static_cast<T*>(nullptr)));
    using Storage = decltype(KavroUtils::SerializableDictionary::Detail::StorageOf(static_cast<T*>(nullptr)));

    static bool Read(const nlohmann::json& in, T& value, ReadContext& ctx) {
        if (!in.is_object()) return ctx.Expected("an object {\"keys\": [...], \"values\": [...]}", in);
        for (const auto& item : in.items())
            if (item.key() != "keys" && item.key() != "values") {
                auto segment = ctx.Key(item.key());
                return ctx.Fail("unknown key (known: \"keys\", \"values\")");
            }
        std::optional<std::vector<Key>> keys;
        std::optional<std::vector<Storage>> values;
        if (in.contains("keys")) {
            auto segment = ctx.Key("keys");
            std::vector<Key> k;
            if (!ctx.Read(in["keys"], k)) return false;
            keys = std::move(k);
        }
        if (in.contains("values")) {
            auto segment = ctx.Key("values");
            std::vector<Storage> v;
            if (!ctx.Read(in["values"], v)) return false;
            values = std::move(v);
        }
        value.SetStoredArrays(std::move(keys), std::move(values));
        value.OnAfterDeserialize();
        return true;
    }

    static bool Write(const T& value, nlohmann::json& out, WriteContext& ctx) {
        T copy = value;
        copy.OnBeforeSerialize();
        out = nlohmann::json::object();
        {
            auto segment = ctx.Key("keys");
            if (!ctx.Write(*copy.StoredKeys(), out["keys"])) return false;
        }
        auto segment = ctx.Key("values");
        return ctx.Write(*copy.StoredValues(), out["values"]);
    }
};
