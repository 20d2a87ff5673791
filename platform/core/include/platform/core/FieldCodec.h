#pragma once
// The JSON form of every field kind (Fields.h lists them) and the per-member fields that f.Add
// makes. Include this in the .cpp files that define a DeclareFields or that read and write field
// values; headers include Fields.h.
//
// The codecs reach the JSON values only through the few functions declared below, which are
// compiled once (Fields.cpp): a file that declares fields instantiates none of nlohmann/json's
// templates and needs only its forward declarations, like Fields.h. A codec of another library
// may use the full JSON type (include <nlohmann/json.hpp> in its own header then).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/core/Color.h"
#include "platform/core/Fields.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"

namespace Platform {

namespace Detail {

// The JSON operations the codecs use.
bool JsonIsNull(const nlohmann::json& value);
bool JsonIsArray(const nlohmann::json& value);
bool JsonIsEmpty(const nlohmann::json& value);
size_t JsonSize(const nlohmann::json& value);
const nlohmann::json& JsonElement(const nlohmann::json& array, size_t index);
// The text of a string value, null for any other value.
const std::string* JsonText(const nlohmann::json& value);
void JsonSetNull(nlohmann::json& out);
void JsonSetText(nlohmann::json& out, std::string_view text);
void JsonSetInteger(nlohmann::json& out, int64_t value);
void JsonSetUnsigned(nlohmann::json& out, uint64_t value);
// Makes `out` an empty array; JsonAppend adds a null at its end to be written.
void JsonSetArray(nlohmann::json& out);
nlohmann::json& JsonAppend(nlohmann::json& array);

// Whether `written` is what `write` writes for `reference` (a default, which references no object).
bool WritesEqual(const void* reference, bool (*write)(const void*, nlohmann::json&, WriteContext&),
                 const nlohmann::json& written);
// A record's fields: read from a JSON object (each key a declared field), written as an object of
// the fields that differ from `base`'s.
bool ReadRecordFields(const nlohmann::json& in, const FieldSet& fields, void* value, ReadContext& ctx);
bool WriteRecordFields(const FieldSet& fields, const void* value, const void* base, nlohmann::json& out,
                       WriteContext& ctx);

template <class Owner, class V>
class MemberField final : public FieldInfo {
public:
    MemberField(std::string name, V Owner::*member, V defaultValue)
        : FieldInfo(std::move(name)), _member(member), _default(std::move(defaultValue)) {}

    const std::type_info& ValueType() const override { return typeid(V); }
    void ApplyDefault(void* owner) const override { static_cast<Owner*>(owner)->*_member = _default; }
    bool Read(const nlohmann::json& in, void* owner, ReadContext& ctx) const override {
        return FieldCodec<V>::Read(in, static_cast<Owner*>(owner)->*_member, ctx);
    }
    bool Check(const nlohmann::json& in, ReadContext& ctx) const override {
        V scratch = _default;
        return FieldCodec<V>::Read(in, scratch, ctx);
    }
    bool Write(const void* owner, const void* base, nlohmann::json& out, bool& changed, WriteContext& ctx) const override {
        const V& value = static_cast<const Owner*>(owner)->*_member;
        const V& reference = base ? static_cast<const Owner*>(base)->*_member : _default;
        if constexpr (FieldRecord<V>) {
            // A record lists only what differs from the value it is read onto.
            if (!FieldCodec<V>::WriteDiff(value, reference, out, ctx)) return false;
            changed = !JsonIsEmpty(out);
            return true;
        } else {
            if (!FieldCodec<V>::Write(value, out, ctx)) return false;
            changed = !Detail::WritesEqual(&reference, &WriteValue, out);
            return true;
        }
    }

private:
    static bool WriteValue(const void* value, nlohmann::json& out, WriteContext& ctx) {
        return FieldCodec<V>::Write(*static_cast<const V*>(value), out, ctx);
    }
    V Owner::*_member;
    V _default;
};

// Compares a written value with the written form of a default; defaults never reference objects.
class DefaultWriteContext final : public WriteContext {
public:
    bool WriteReference(const Object&, const ReferenceKind&, nlohmann::json&) override {
        return Fail("a default value cannot reference an object");
    }
};

} // namespace Detail

// ---- codecs ---------------------------------------------------------------------------------------

namespace Detail {
// A float as the shortest decimal that reads back to the same float (0.1f is written 0.1).
nlohmann::json FloatToJson(float value);
nlohmann::json DoubleToJson(double value);
void JsonSetFloat(nlohmann::json& out, float value);   // FloatToJson's value
void JsonSetDouble(nlohmann::json& out, double value); // DoubleToJson's value
// A finite number in [-max, max], as a double.
bool ReadFloating(const nlohmann::json& in, double max, double& value, ReadContext& ctx);
} // namespace Detail

template <>
struct FieldCodec<bool> {
    static bool Read(const nlohmann::json& in, bool& value, ReadContext& ctx);
    static bool Write(const bool& value, nlohmann::json& out, WriteContext& ctx);
};

namespace Detail {
bool ReadInteger(const nlohmann::json& in, int64_t min, uint64_t max, bool& negative, uint64_t& magnitude,
                 ReadContext& ctx);
}

template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct FieldCodec<T> {
    static bool Read(const nlohmann::json& in, T& value, ReadContext& ctx) {
        bool negative = false;
        uint64_t magnitude = 0;
        if (!Detail::ReadInteger(in, static_cast<int64_t>(std::numeric_limits<T>::min()),
                                 static_cast<uint64_t>(std::numeric_limits<T>::max()), negative, magnitude, ctx))
            return false;
        if constexpr (std::is_signed_v<T>) {
            // magnitude <= 2^63 here; negating in unsigned arithmetic covers the minimum.
            value = negative ? static_cast<T>(static_cast<int64_t>(0 - magnitude)) : static_cast<T>(magnitude);
        } else {
            value = static_cast<T>(magnitude);
        }
        return true;
    }
    static bool Write(const T& value, nlohmann::json& out, WriteContext&) {
        if constexpr (std::is_signed_v<T>) Detail::JsonSetInteger(out, static_cast<int64_t>(value));
        else Detail::JsonSetUnsigned(out, static_cast<uint64_t>(value));
        return true;
    }
};

template <class T>
    requires std::is_floating_point_v<T>
struct FieldCodec<T> {
    static bool Read(const nlohmann::json& in, T& value, ReadContext& ctx) {
        double d = 0;
        if (!Detail::ReadFloating(in, static_cast<double>(std::numeric_limits<T>::max()), d, ctx)) return false;
        value = static_cast<T>(d);
        return true;
    }
    static bool Write(const T& value, nlohmann::json& out, WriteContext& ctx) {
        if (!std::isfinite(value)) return ctx.Fail("cannot save a number that is not finite");
        if constexpr (std::is_same_v<T, float>) Detail::JsonSetFloat(out, value);
        else Detail::JsonSetDouble(out, static_cast<double>(value));
        return true;
    }
};

template <>
struct FieldCodec<std::string> {
    static bool Read(const nlohmann::json& in, std::string& value, ReadContext& ctx);
    static bool Write(const std::string& value, nlohmann::json& out, WriteContext& ctx);
};

template <class E>
    requires std::is_enum_v<E>
struct FieldCodec<E> {
    static_assert(NamedEnum<E>, "an enum field needs a name table: declare EnumNames(E) next to the enum");
    static bool Read(const nlohmann::json& in, E& value, ReadContext& ctx) {
        const auto names = EnumNames(E{});
        if (const std::string* text = Detail::JsonText(in)) {
            for (const auto& entry : names)
                if (entry.name == *text) {
                    value = entry.value;
                    return true;
                }
        }
        std::string what = "one of";
        bool first = true;
        for (const auto& entry : names) {
            what += first ? " \"" : ", \"";
            what += entry.name;
            what += '"';
            first = false;
        }
        return ctx.Expected(what, in);
    }
    static bool Write(const E& value, nlohmann::json& out, WriteContext& ctx) {
        for (const auto& entry : EnumNames(E{}))
            if (entry.value == value) {
                Detail::JsonSetText(out, entry.name);
                return true;
            }
        return ctx.Fail("value " + std::to_string(static_cast<long long>(value)) + " has no name");
    }
};

namespace Detail {
template <class T, size_t N>
bool ReadNumbers(const nlohmann::json& in, T (&values)[N], ReadContext& ctx, std::string_view shape) {
    if (!JsonIsArray(in) || JsonSize(in) != N) return ctx.Expected(shape, in);
    for (size_t i = 0; i < N; ++i) {
        auto segment = ctx.Index(i);
        if (!FieldCodec<T>::Read(JsonElement(in, i), values[i], ctx)) return false;
    }
    return true;
}
std::string VectorShape(size_t length, bool integers);
} // namespace Detail

template <glm::length_t L, class T, glm::qualifier Q>
    requires std::is_arithmetic_v<T>
struct FieldCodec<glm::vec<L, T, Q>> {
    using Vec = glm::vec<L, T, Q>;
    static Vec Default() { return Vec(T(0)); }
    static bool Read(const nlohmann::json& in, Vec& value, ReadContext& ctx) {
        T parts[L];
        if (!Detail::ReadNumbers(in, parts, ctx, Detail::VectorShape(L, std::is_integral_v<T>))) return false;
        for (glm::length_t i = 0; i < L; ++i) value[i] = parts[i];
        return true;
    }
    static bool Write(const Vec& value, nlohmann::json& out, WriteContext& ctx) {
        Detail::JsonSetArray(out);
        for (glm::length_t i = 0; i < L; ++i)
            if (!FieldCodec<T>::Write(value[i], Detail::JsonAppend(out), ctx)) return false;
        return true;
    }
};

namespace Detail {
// Euler degrees as files hold them: each in [0, 360), rounded to 1e-4 so that 90 is not 89.99999.
glm::vec3 EulerForFile(const glm::quat& rotation);
} // namespace Detail

// Rotations are written as Euler degrees [x, y, z] (Transform's convention).
template <>
struct FieldCodec<glm::quat> {
    static glm::quat Default() { return glm::quat(1, 0, 0, 0); }
    static bool Read(const nlohmann::json& in, glm::quat& value, ReadContext& ctx) {
        float parts[3];
        if (!Detail::ReadNumbers(in, parts, ctx, "Euler degrees [x, y, z]")) return false;
        value = QuaternionFromEuler({parts[0], parts[1], parts[2]});
        return true;
    }
    static bool Write(const glm::quat& value, nlohmann::json& out, WriteContext& ctx) {
        return FieldCodec<glm::vec3>::Write(Detail::EulerForFile(value), out, ctx);
    }
};

// "#RRGGBB", "#RRGGBBAA", [r, g, b] or [r, g, b, a] with channels in 0..1. Written as hex when
// that is exact, else as [r, g, b, a].
template <>
struct FieldCodec<Color> {
    static bool Read(const nlohmann::json& in, Color& value, ReadContext& ctx);
    static bool Write(const Color& value, nlohmann::json& out, WriteContext& ctx);
};

template <class T>
    requires HasFieldCodec<T>
struct FieldCodec<std::vector<T>> {
    static bool Read(const nlohmann::json& in, std::vector<T>& value, ReadContext& ctx) {
        if (!Detail::JsonIsArray(in)) return ctx.Expected("an array", in);
        const size_t size = Detail::JsonSize(in);
        std::vector<T> items;
        items.reserve(size);
        for (size_t i = 0; i < size; ++i) {
            auto segment = ctx.Index(i);
            T item = DefaultValue<T>();
            if (!FieldCodec<T>::Read(Detail::JsonElement(in, i), item, ctx)) return false;
            items.push_back(std::move(item));
        }
        value = std::move(items);
        return true;
    }
    static bool Write(const std::vector<T>& value, nlohmann::json& out, WriteContext& ctx) {
        Detail::JsonSetArray(out);
        for (size_t i = 0; i < value.size(); ++i) {
            auto segment = ctx.Index(i);
            const T& element = value[i];
            if (!FieldCodec<T>::Write(element, Detail::JsonAppend(out), ctx)) return false;
        }
        return true;
    }
};

// {"ref": 12} or {"ref": 12, "component": "Image"}: an object of the same file by its id; null
// for none.
template <class T>
    requires(std::is_same_v<T, GameObject> || std::is_base_of_v<Component, T>)
struct FieldCodec<Ref<T>> {
    static bool Read(const nlohmann::json& in, Ref<T>& value, ReadContext& ctx) {
        if (Detail::JsonIsNull(in)) {
            value.Reset();
            return true;
        }
        Object* target = nullptr;
        if (!ctx.ReadReference(in, ReferenceKindOf<T>(), target)) return false;
        if constexpr (std::is_same_v<T, GameObject> || std::is_same_v<T, Transform>) value = static_cast<T*>(target);
        else value = target ? dynamic_cast<T*>(static_cast<Component*>(target)) : nullptr;
        return true;
    }
    static bool Write(const Ref<T>& value, nlohmann::json& out, WriteContext& ctx) {
        T* target = value.Get();
        if (!target) {
            Detail::JsonSetNull(out);
            return true;
        }
        return ctx.WriteReference(*target, ReferenceKindOf<T>(), out);
    }
};

// Plain records: a JSON object of the fields that differ from the value read onto.
template <class T>
    requires FieldRecord<T>
struct FieldCodec<T> {
    static T Default() { return T(); }
    static bool Read(const nlohmann::json& in, T& value, ReadContext& ctx) {
        if (!Detail::ReadRecordFields(in, FieldsOf<T>(), &value, ctx)) return false;
        if constexpr (std::is_base_of_v<ISerializationCallbackReceiver, T>) value.OnAfterDeserialize();
        return true;
    }
    static bool Write(const T& value, nlohmann::json& out, WriteContext& ctx) {
        return WriteDiff(value, Default(), out, ctx);
    }
    static bool WriteDiff(const T& value, const T& base, nlohmann::json& out, WriteContext& ctx) {
        if constexpr (std::is_base_of_v<ISerializationCallbackReceiver, T>) {
            T valueCopy = value, baseCopy = base;
            valueCopy.OnBeforeSerialize();
            baseCopy.OnBeforeSerialize();
            return WriteFields(valueCopy, baseCopy, out, ctx);
        } else {
            return WriteFields(value, base, out, ctx);
        }
    }

private:
    static bool WriteFields(const T& value, const T& base, nlohmann::json& out, WriteContext& ctx) {
        return Detail::WriteRecordFields(FieldsOf<T>(), &value, &base, out, ctx);
    }
};

} // namespace Platform
