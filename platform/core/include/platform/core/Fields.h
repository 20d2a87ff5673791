#pragma once
// Editable fields of components and plain records. A type lists its fields once, in a static
// DeclareFields(FieldList<T>&): name and member. Loading, saving and validating scene files all
// walk that one list. A field's default is its member in a value-initialised T (`new T()`), so
// the member initialiser is the only place a default is written: a file lists what differs from
// it, and a component made in code starts exactly as one read from a file that names no field.
//
//   class Spinner : public Platform::Component {
//   public:
//       float speed = 90.0f;
//       std::vector<glm::vec3> stops;
//       static void DeclareFields(Platform::FieldList<Spinner>& f) {
//           f.Add("speed", &Spinner::speed);
//           f.Add("stops", &Spinner::stops);
//       }
//   };
//
// An abstract base declares its fields the same way; a derived type lists them with
// f.Inherit<Base>() and their defaults come from the derived type's fresh instance. Inherit also
// names the base class for the component registry, which answers "is this type a Base" from it
// (a reference field of the base's class takes the derived type): a type derived from another
// component class calls it even when that base declares no fields.
//
// Field kinds: bool, every integer type (range-checked), float, double, std::string, enums with a
// name table (EnumNames below), glm vectors, glm::quat (Euler degrees [x, y, z]), Color,
// std::vector<T> of any kind, Ref<GameObject>, Ref<Transform>, Ref<AnyComponent>, ResourcePath and
// TemplateRef (Resources.h), and plain records: a struct with its own static DeclareFields.
//
// Other kinds: specialize FieldCodec<T> (a constrained partial specialization serves a family of
// types) with
//   static bool Read(const nlohmann::json& in, T& value, ReadContext& ctx);  // false after ctx.Fail
//   static bool Write(const T& value, nlohmann::json& out, WriteContext& ctx);
//   static T Default();                                                       // optional
// Read may leave parts of `value` that `in` does not mention as they were (records do: a file only
// lists what differs). Types that keep a stored form next to their live form implement
// ISerializationCallbackReceiver; records and components get OnAfterDeserialize once all their
// fields are set, and OnBeforeSerialize before they are written.
#include <algorithm>
#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "platform/core/Color.h"
#include "platform/core/GameObject.h"
#include "platform/core/Object.h"
#include "platform/core/Transform.h"

namespace Platform {

class ComponentType;
class ReadContext;
class WriteContext;

// Called by the scene loader after it set all fields of a record or component, and by the saver
// before it reads them.
class ISerializationCallbackReceiver {
public:
    virtual ~ISerializationCallbackReceiver() = default;
    virtual void OnBeforeSerialize() = 0;
    virtual void OnAfterDeserialize() = 0;
};

// The readable name of a C++ type, for messages.
std::string TypeDisplayName(const std::type_info& type);

template <class T>
struct FieldCodec; // specialized per kind below, or by other libraries

template <class T>
concept HasFieldCodec = requires(const nlohmann::json& in, T& value, const T& constValue, nlohmann::json& out,
                                 ReadContext& reader, WriteContext& writer) {
    { FieldCodec<T>::Read(in, value, reader) } -> std::same_as<bool>;
    { FieldCodec<T>::Write(constValue, out, writer) } -> std::same_as<bool>;
};

// The value a field of type T has when its declaration names no default.
template <class T>
T DefaultValue() {
    if constexpr (requires { { FieldCodec<T>::Default() } -> std::convertible_to<T>; }) return FieldCodec<T>::Default();
    else return T{};
}

// What a reference field may point at; built once per referenced class.
struct ReferenceKind {
    enum class Target { GameObject, Transform, Component };
    Target target = Target::GameObject;
    const std::type_info* type = nullptr;               // the class the field holds
    Component* (*find)(const GameObject&) = nullptr;     // the object's first component of that class
};

namespace Detail {
template <class T>
Component* FindComponent(const GameObject& object) {
    return object.GetComponent<T>();
}
} // namespace Detail

template <class T>
const ReferenceKind& ReferenceKindOf() {
    static const ReferenceKind kind = [] {
        ReferenceKind k;
        k.type = &typeid(T);
        if constexpr (std::is_same_v<T, GameObject>) {
            k.target = ReferenceKind::Target::GameObject;
        } else if constexpr (std::is_same_v<T, Transform>) {
            k.target = ReferenceKind::Target::Transform;
        } else {
            static_assert(std::is_base_of_v<Component, T>, "references point at game objects or components");
            k.target = ReferenceKind::Target::Component;
            k.find = &Detail::FindComponent<T>;
        }
        return k;
    }();
    return kind;
}

// The path of the value being read or written ("stats.hp", "points[2]") and the first problem.
class FieldContext {
public:
    virtual ~FieldContext() = default;

    // Records the first problem, at the current path. Always false: `return ctx.Fail("...")`.
    bool Fail(std::string message);
    bool Failed() const { return _failed; }
    const std::string& Message() const { return _message; }
    const std::string& FailedPath() const { return _failedPath; }
    const std::string& Path() const { return _path; }

    class Segment {
    public:
        ~Segment() { _context._path.resize(_length); }
        Segment(const Segment&) = delete;
        Segment& operator=(const Segment&) = delete;

    private:
        friend class FieldContext;
        Segment(FieldContext& context, size_t length) : _context(context), _length(length) {}
        FieldContext& _context;
        size_t _length;
    };
    [[nodiscard]] Segment Key(std::string_view name);
    [[nodiscard]] Segment Index(size_t index);

private:
    std::string _path;
    bool _failed = false;
    std::string _message;
    std::string _failedPath;
};

class ReadContext : public FieldContext {
public:
    template <class T>
    bool Read(const nlohmann::json& in, T& value) {
        return FieldCodec<T>::Read(in, value, *this);
    }
    // "expected <what>, got <a short description of got>"
    bool Expected(std::string_view what, const nlohmann::json& got);
    static std::string Describe(const nlohmann::json& value);

    // `in` is {"ref": id} (or an id path [instance, inner, ...]) with an optional "component".
    // While a file is checked the target is verified and `target` stays null; while objects are
    // built it is set.
    virtual bool ReadReference(const nlohmann::json& in, const ReferenceKind& kind, Object*& target) = 0;
    // A resource path read from a file; checked to exist while a file is checked.
    virtual bool CheckResource(const std::string& path) = 0;
};

class WriteContext : public FieldContext {
public:
    template <class T>
    bool Write(const T& value, nlohmann::json& out) {
        return FieldCodec<T>::Write(value, out, *this);
    }
    // Writes {"ref": id} or {"ref": id, "component": "Type"} for an object being saved.
    virtual bool WriteReference(const Object& target, const ReferenceKind& kind, nlohmann::json& out) = 0;
};

// ---- one field ----------------------------------------------------------------------------------

class FieldInfo {
public:
    explicit FieldInfo(std::string name) : _name(std::move(name)) {}
    virtual ~FieldInfo() = default;
    FieldInfo(const FieldInfo&) = delete;
    FieldInfo& operator=(const FieldInfo&) = delete;

    const std::string& Name() const { return _name; }
    virtual const std::type_info& ValueType() const = 0;

    // `owner` is the address of the declaring type (ComponentType::FieldOwner for components).
    virtual void ApplyDefault(void* owner) const = 0;
    virtual bool Read(const nlohmann::json& in, void* owner, ReadContext& ctx) const = 0;
    // Reads into a copy of the default: checks a file's value without an owner.
    virtual bool Check(const nlohmann::json& in, ReadContext& ctx) const = 0;
    // Writes the member; `changed` tells whether it differs from `base`'s member (an owner of the
    // same type), or from the default when base is null.
    virtual bool Write(const void* owner, const void* base, nlohmann::json& out, bool& changed,
                       WriteContext& ctx) const = 0;

private:
    std::string _name;
};

class FieldSet {
public:
    // `owner`: the class whose fields these are (null: none in particular).
    explicit FieldSet(const std::type_info* owner = nullptr) : _owner(owner) {}
    virtual ~FieldSet() = default;
    FieldSet(FieldSet&&) = default;
    FieldSet& operator=(FieldSet&&) = default;

    const FieldInfo* Find(std::string_view name) const;
    size_t Count() const { return _fields.size(); }
    const FieldInfo& operator[](size_t index) const { return *_fields[index]; }
    void ApplyDefaults(void* owner) const {
        for (const auto& f : _fields) f->ApplyDefault(owner);
    }
    // "a", "b", "c" for messages.
    std::string NameList() const;

    // The class whose DeclareFields made this list; null for one made by hand.
    const std::type_info* OwnerType() const { return _owner; }
    // Whether the class is `type` or names it as a base, directly or through the bases' own
    // lists (f.Inherit<Base>()): the class tree as the classes declare it, without an instance.
    bool Inherits(const std::type_info& type) const;
    // The class and every base declared above it, each once, nearest first.
    std::vector<const std::type_info*> DeclaredClasses() const;

protected:
    void AddField(std::unique_ptr<FieldInfo> field);
    // Keeps a base's list alive for the fields that refer into it.
    void KeepBase(std::unique_ptr<FieldSet> base) { _bases.push_back(std::move(base)); }

private:
    const std::type_info* _owner;
    std::vector<std::unique_ptr<FieldInfo>> _fields;
    std::vector<std::unique_ptr<FieldSet>> _bases;
};

template <class T>
class FieldList;

template <class T>
concept DeclaresFields = requires(FieldList<T>& list) { T::DeclareFields(list); };

template <class T>
concept FieldRecord = DeclaresFields<T> && !std::is_base_of_v<Component, T> && std::is_default_constructible_v<T> &&
                      std::is_copy_constructible_v<T>;

// The field list of T, built once from T::DeclareFields.
template <class T>
const FieldList<T>& FieldsOf();

namespace Detail {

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
            changed = !out.empty();
            return true;
        } else {
            if (!FieldCodec<V>::Write(value, out, ctx)) return false;
            changed = !WritesEqual(reference, out);
            return true;
        }
    }

private:
    static bool WritesEqual(const V& reference, const nlohmann::json& written);
    V Owner::*_member;
    V _default;
};

// A base class's field seen from a derived owner.
template <class Owner, class Base>
class InheritedField final : public FieldInfo {
public:
    explicit InheritedField(const FieldInfo& inner) : FieldInfo(inner.Name()), _inner(inner) {}
    const std::type_info& ValueType() const override { return _inner.ValueType(); }
    void ApplyDefault(void* owner) const override { _inner.ApplyDefault(Up(owner)); }
    bool Read(const nlohmann::json& in, void* owner, ReadContext& ctx) const override {
        return _inner.Read(in, Up(owner), ctx);
    }
    bool Check(const nlohmann::json& in, ReadContext& ctx) const override { return _inner.Check(in, ctx); }
    bool Write(const void* owner, const void* base, nlohmann::json& out, bool& changed, WriteContext& ctx) const override {
        return _inner.Write(Up(owner), base ? Up(base) : nullptr, out, changed, ctx);
    }

private:
    static Base* Up(void* p) { return static_cast<Base*>(static_cast<Owner*>(p)); }
    static const Base* Up(const void* p) { return static_cast<const Base*>(static_cast<const Owner*>(p)); }
    const FieldInfo& _inner;
};

// Compares a written value with the written form of a default; defaults never reference objects.
class DefaultWriteContext final : public WriteContext {
public:
    bool WriteReference(const Object&, const ReferenceKind&, nlohmann::json&) override {
        return Fail("a default value cannot reference an object");
    }
};

template <class Owner, class V>
bool MemberField<Owner, V>::WritesEqual(const V& reference, const nlohmann::json& written) {
    DefaultWriteContext ctx;
    nlohmann::json expected;
    if (!FieldCodec<V>::Write(reference, expected, ctx)) return false;
    return expected == written;
}

} // namespace Detail

template <class Owner>
class FieldList : public FieldSet {
public:
    // The fields of a value-initialised Owner (or of the derived object a base's list is built
    // for) read their defaults from `prototype`; without one (an abstract type, or one with no
    // public default constructor, read on its own) a field defaults to the default of its type.
    explicit FieldList(const Owner* prototype = nullptr) : FieldSet(&typeid(Owner)), _prototype(prototype) {}

    // A data member of Owner (or of one of its bases); its default is the prototype's member.
    template <class V, class C>
        requires std::is_base_of_v<C, Owner>
    FieldList& Add(std::string_view name, V C::*member) {
        static_assert(!std::is_function_v<V>, "a field is a data member, not a member function");
        static_assert(!std::is_const_v<V>, "a field cannot be const");
        static_assert(HasFieldCodec<V>,
                      "this field type has no FieldCodec: use a supported kind or specialize Platform::FieldCodec");
        V Owner::*own = member;
        V defaultValue = _prototype ? _prototype->*own : DefaultValue<V>();
        AddField(std::make_unique<Detail::MemberField<Owner, V>>(std::string(name), own, std::move(defaultValue)));
        return *this;
    }
    // Names a base class: every field it declares in its own DeclareFields (none when it has
    // none), with this type's defaults, and its place above this type in the class tree.
    template <class Base>
        requires(std::is_base_of_v<Base, Owner> && !std::is_same_v<Base, Owner>)
    FieldList& Inherit() {
        auto inner = std::make_unique<FieldList<Base>>(static_cast<const Base*>(_prototype));
        if constexpr (DeclaresFields<Base>) {
            Base::DeclareFields(*inner);
            for (size_t i = 0; i < inner->Count(); ++i)
                AddField(std::make_unique<Detail::InheritedField<Owner, Base>>((*inner)[i]));
        } else if constexpr (requires { &Base::DeclareFields; }) {
            // One of its own bases declares fields: the base must list them (and name that
            // base) itself, or the tree would skip a class.
            static_assert(DeclaresFields<Base>,
                          "the base's DeclareFields must take FieldList<Base>&: give the base a DeclareFields of its own");
        }
        KeepBase(std::move(inner));
        return *this;
    }

private:
    template <class T>
    friend const FieldList<T>& FieldsOf();
    const Owner* _prototype; // only while DeclareFields runs
};

template <class T>
const FieldList<T>& FieldsOf() {
    static const FieldList<T> list = [] {
        if constexpr (DeclaresFields<T>) {
            if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
                // A prototype lives while the list is built; each field keeps a copy of its member.
                const auto prototype = std::make_unique<T>();
                FieldList<T> l(prototype.get());
                T::DeclareFields(l);
                l._prototype = nullptr;
                return l;
            } else {
                FieldList<T> l;
                T::DeclareFields(l);
                return l;
            }
        } else {
            if constexpr (requires { &T::DeclareFields; })
                static_assert(DeclaresFields<T>,
                              "DeclareFields must take FieldList<ThisType>&; list a base's fields with f.Inherit<Base>()");
            return FieldList<T>();
        }
    }();
    return list;
}

// ---- codecs ---------------------------------------------------------------------------------------

namespace Detail {
// A float as the shortest decimal that reads back to the same float (0.1f is written 0.1).
nlohmann::json FloatToJson(float value);
nlohmann::json DoubleToJson(double value);
} // namespace Detail

template <>
struct FieldCodec<bool> {
    static bool Read(const nlohmann::json& in, bool& value, ReadContext& ctx) {
        if (!in.is_boolean()) return ctx.Expected("true or false", in);
        value = in.get<bool>();
        return true;
    }
    static bool Write(const bool& value, nlohmann::json& out, WriteContext&) {
        out = value;
        return true;
    }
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
        if constexpr (std::is_signed_v<T>) out = static_cast<int64_t>(value);
        else out = static_cast<uint64_t>(value);
        return true;
    }
};

template <class T>
    requires std::is_floating_point_v<T>
struct FieldCodec<T> {
    static bool Read(const nlohmann::json& in, T& value, ReadContext& ctx) {
        if (!in.is_number()) return ctx.Expected("a number", in);
        const double d = in.get<double>();
        if (!std::isfinite(d)) return ctx.Fail("expected a finite number");
        if (std::abs(d) > static_cast<double>(std::numeric_limits<T>::max()))
            return ctx.Fail("number " + in.dump() + " is out of range");
        value = static_cast<T>(d);
        return true;
    }
    static bool Write(const T& value, nlohmann::json& out, WriteContext& ctx) {
        if (!std::isfinite(value)) return ctx.Fail("cannot save a number that is not finite");
        if constexpr (std::is_same_v<T, float>) out = Detail::FloatToJson(value);
        else out = Detail::DoubleToJson(static_cast<double>(value));
        return true;
    }
};

template <>
struct FieldCodec<std::string> {
    static bool Read(const nlohmann::json& in, std::string& value, ReadContext& ctx) {
        if (!in.is_string()) return ctx.Expected("a string", in);
        value = in.get<std::string>();
        return true;
    }
    static bool Write(const std::string& value, nlohmann::json& out, WriteContext&) {
        out = value;
        return true;
    }
};

// Enums are written by name. Declare the table next to the enum; it is found by argument-dependent
// lookup (inside a class, make it a friend):
//   enum class EndMode { Loop, Stop };
//   constexpr std::array<Platform::EnumName<EndMode>, 2> EnumNames(EndMode) {
//       return {{{EndMode::Loop, "Loop"}, {EndMode::Stop, "Stop"}}};
//   }
template <class E>
struct EnumName {
    E value;
    std::string_view name;
};

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires(E e) {
    { *std::begin(EnumNames(e)) } -> std::convertible_to<const EnumName<E>&>;
};

template <class E>
    requires std::is_enum_v<E>
struct FieldCodec<E> {
    static_assert(NamedEnum<E>, "an enum field needs a name table: declare EnumNames(E) next to the enum");
    static bool Read(const nlohmann::json& in, E& value, ReadContext& ctx) {
        const auto names = EnumNames(E{});
        if (in.is_string()) {
            const auto& text = in.get_ref<const std::string&>();
            for (const auto& entry : names)
                if (entry.name == text) {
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
                out = std::string(entry.name);
                return true;
            }
        return ctx.Fail("value " + std::to_string(static_cast<long long>(value)) + " has no name");
    }
};

namespace Detail {
template <class T, size_t N>
bool ReadNumbers(const nlohmann::json& in, T (&values)[N], ReadContext& ctx, std::string_view shape) {
    if (!in.is_array() || in.size() != N) return ctx.Expected(shape, in);
    for (size_t i = 0; i < N; ++i) {
        auto segment = ctx.Index(i);
        if (!FieldCodec<T>::Read(in[i], values[i], ctx)) return false;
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
        out = nlohmann::json::array();
        for (glm::length_t i = 0; i < L; ++i) {
            nlohmann::json part;
            if (!FieldCodec<T>::Write(value[i], part, ctx)) return false;
            out.push_back(std::move(part));
        }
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
        if (!in.is_array()) return ctx.Expected("an array", in);
        std::vector<T> items;
        items.reserve(in.size());
        for (size_t i = 0; i < in.size(); ++i) {
            auto segment = ctx.Index(i);
            T item = DefaultValue<T>();
            if (!FieldCodec<T>::Read(in[i], item, ctx)) return false;
            items.push_back(std::move(item));
        }
        value = std::move(items);
        return true;
    }
    static bool Write(const std::vector<T>& value, nlohmann::json& out, WriteContext& ctx) {
        out = nlohmann::json::array();
        for (size_t i = 0; i < value.size(); ++i) {
            auto segment = ctx.Index(i);
            nlohmann::json item;
            const T& element = value[i];
            if (!FieldCodec<T>::Write(element, item, ctx)) return false;
            out.push_back(std::move(item));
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
        if (in.is_null()) {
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
            out = nullptr;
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
        if (!in.is_object()) return ctx.Expected("an object", in);
        const FieldList<T>& fields = FieldsOf<T>();
        for (const auto& [key, item] : in.items()) {
            const FieldInfo* field = fields.Find(key);
            auto segment = ctx.Key(key);
            if (!field) return ctx.Fail("unknown field (known: " + fields.NameList() + ")");
            if (!field->Read(item, &value, ctx)) return false;
        }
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
        out = nlohmann::json::object();
        const FieldList<T>& fields = FieldsOf<T>();
        for (size_t i = 0; i < fields.Count(); ++i) {
            auto segment = ctx.Key(fields[i].Name());
            nlohmann::json item;
            bool changed = false;
            if (!fields[i].Write(&value, &base, item, changed, ctx)) return false;
            if (changed) out[fields[i].Name()] = std::move(item);
        }
        return true;
    }
};

} // namespace Platform
