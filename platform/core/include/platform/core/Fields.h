#pragma once
// Editable fields of components and plain records. A type lists its fields once, in a static
// DeclareFields(FieldList<T>&): name and member. Loading, saving and validating scene files all
// walk that one list. A field's default is its member in a value-initialised T (`new T()`), so
// the member initialiser is the only place a default is written: a file lists what differs from
// it, and a component made in code starts exactly as one read from a file that names no field.
//
//   class Spinner : public Platform::Component {                 // Spinner.h
//   public:
//       float speed = 90.0f;
//       std::vector<glm::vec3> stops;
//       static void DeclareFields(Platform::FieldList<Spinner>& f);
//   };
//
//   void Spinner::DeclareFields(Platform::FieldList<Spinner>& f) {  // Spinner.cpp (FieldCodec.h)
//       f.Add("speed", &Spinner::speed);
//       f.Add("stops", &Spinner::stops);
//   }
//
// An abstract base declares its fields the same way; a derived type lists them with
// f.Inherit<Base>() and their defaults come from the derived type's fresh instance. Inherit also
// names the base class for the component registry, which answers "is this type a Base" from it
// (a reference field of the base's class takes the derived type): a type derived from another
// component class calls it even when that base declares no fields.
//
// This header declares the lists and needs only nlohmann/json's forward declarations; the codecs
// (the JSON form of every kind, and what f.Add instantiates) are in FieldCodec.h, which only the
// .cpp files that define a DeclareFields or read and write values include. A DeclareFields body
// that adds fields therefore lives in the type's .cpp: declare it in the class, define it next to
// the other members (one that only names its base, f.Inherit<Base>(), needs no codec).
//
// Field kinds: bool, every integer type (range-checked), float, double, std::string, enums with a
// name table (EnumNames below), glm vectors, glm::quat (Euler degrees [x, y, z]), Color,
// std::vector<T> of any kind, Ref<GameObject>, Ref<Transform>, Ref<AnyComponent>, ResourcePath and
// TemplateRef (Resources.h), and plain records: a struct with its own static DeclareFields.
//
// Other kinds: specialize FieldCodec<T> (a constrained partial specialization serves a family of
// types) with the members below; bodies that need the full JSON header go in a .cpp or in a codec
// header of their own (as foundation/SerializableDictionaryFields.h), not in the type's API:
//   static bool Read(const nlohmann::json& in, T& value, ReadContext& ctx);  // false after ctx.Fail
//   static bool Write(const T& value, nlohmann::json& out, WriteContext& ctx);
//   static T Default();                                                       // optional
// Read may leave parts of `value` that `in` does not mention as they were (records do: a file only
// lists what differs). Types that keep a stored form next to their live form implement
// ISerializationCallbackReceiver; records and components get OnAfterDeserialize once all their
// fields are set, and OnBeforeSerialize before they are written.
#include <array>
#include <concepts>
#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <iterator>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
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

// Each field of a declared member; defined with the codecs (FieldCodec.h), which f.Add needs.
template <class Owner, class V>
class MemberField;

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
                      "this field type has no FieldCodec: include platform/core/FieldCodec.h (and the codec header of "
                      "the field's kind) in the .cpp that defines DeclareFields, use a supported kind, or specialize "
                      "Platform::FieldCodec");
        if constexpr (HasFieldCodec<V>) { // only the message above when it fails
            V Owner::*own = member;
            V defaultValue = _prototype ? _prototype->*own : DefaultValue<V>();
            AddField(std::make_unique<Detail::MemberField<Owner, V>>(std::string(name), own, std::move(defaultValue)));
        }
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

} // namespace Platform
