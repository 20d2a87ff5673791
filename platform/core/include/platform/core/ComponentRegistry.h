#pragma once
// The component types scene files may name. Each library registers its types from one explicit
// function (RegisterXxxComponents) that the program and the tests call at start-up: static
// initializers in a static library are dropped by the linker when nothing else refers to them.
//
//   void RegisterGameplayComponents() {
//       Platform::ComponentRegistry::Register<CrossfadeBehaviour>("CrossfadeBehaviour");
//   }
//
// Registering a type again under the same name does nothing. A component starts as its default
// constructor leaves it, in code or from a file (its field defaults are those members).
//
// Which classes a type is (for reference fields of a base class, and templates whose root must
// carry one) is recorded when it registers: the type and the bases its DeclareFields names with
// f.Inherit<Base>(), up the tree (the classes' own declaration of their parents, as in Godot's
// ClassDB). No instance and no exception is needed to answer.
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Fields.h"

namespace Platform {

class ComponentType {
public:
    struct Hooks {
        Component* (*create)() = nullptr;
        void* (*owner)(Component*) = nullptr;                 // the address its fields are relative to
        const void* (*constOwner)(const Component*) = nullptr;
        ISerializationCallbackReceiver* (*receiver)(Component*) = nullptr;
        bool (*holds)(const Component&) = nullptr;            // the instance is of the type or derives from it
    };

    ComponentType(std::string name, const std::type_info& type, const FieldSet& fields, Hooks hooks)
        : _name(std::move(name)), _type(type), _fields(fields), _hooks(hooks) {}

    const std::string& Name() const { return _name; }
    const std::type_info& Type() const { return _type; }
    const FieldSet& Fields() const { return _fields; }

    std::unique_ptr<Component> Create() const { return std::unique_ptr<Component>(_hooks.create()); }
    // `component` must be of this type.
    void* FieldOwner(Component& component) const { return _hooks.owner(&component); }
    const void* FieldOwner(const Component& component) const { return _hooks.constOwner(&component); }
    void ApplyDefaults(Component& component) const { _fields.ApplyDefaults(FieldOwner(component)); }
    // Null unless the type implements ISerializationCallbackReceiver.
    ISerializationCallbackReceiver* Receiver(Component& component) const {
        return _hooks.receiver ? _hooks.receiver(&component) : nullptr;
    }
    // Whether a component of this type can fill a reference of that kind (it is of the class the
    // reference holds, or derives from it), from the classes it declares.
    bool Is(const ReferenceKind& kind) const;
    // Whether this type is `type` (a component class) or declares it as a base.
    bool Is(const std::type_info& type) const;
    // The same question asked of an instance (a dynamic cast): whether `component` is of this
    // type or derives from it.
    bool Holds(const Component& component) const { return _hooks.holds(component); }

private:
    std::string _name;
    const std::type_info& _type;
    const FieldSet& _fields;
    Hooks _hooks;
};

class ComponentRegistry {
public:
    // False (and an error on the log) when the name or the type is already taken by another
    // registration, or the name is empty or "Transform".
    template <class T>
    static bool Register(std::string_view name) {
        static_assert(std::is_base_of_v<Component, T>, "only components can be registered");
        static_assert(!std::is_abstract_v<T>, "an abstract component cannot be created from a file");
        static_assert(std::is_default_constructible_v<T>, "a registered component needs a public default constructor");
        ComponentType::Hooks hooks;
        hooks.create = [] { return static_cast<Component*>(new T()); };
        hooks.owner = [](Component* c) { return static_cast<void*>(static_cast<T*>(c)); };
        hooks.constOwner = [](const Component* c) { return static_cast<const void*>(static_cast<const T*>(c)); };
        if constexpr (std::is_base_of_v<ISerializationCallbackReceiver, T>)
            hooks.receiver = [](Component* c) { return static_cast<ISerializationCallbackReceiver*>(static_cast<T*>(c)); };
        hooks.holds = [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; };
        return Add(name, typeid(T), FieldsOf<T>(), hooks);
    }

    static const ComponentType* Find(std::string_view name);
    static const ComponentType* Find(const std::type_info& type);
    template <class T>
    static const ComponentType* Find() {
        return Find(typeid(T));
    }
    static const ComponentType* TypeOf(const Component& component) { return Find(typeid(component)); }
    // Registered names, sorted.
    static std::vector<std::string> Names();
    // Whether some registered type is `type` or declares it as a base (Component always is).
    static bool IsKnownClass(const std::type_info& type);
    // A component class for messages: its registered name in quotes, else its C++ name, with a
    // hint when no registered type is one (a derived type that forgot to name it as a base).
    static std::string DescribeClass(const std::type_info& type);

    // Puts a registered component's fields back to their defaults; other types are left as they are.
    static void ApplyDefaults(Component& component);

private:
    static bool Add(std::string_view name, const std::type_info& type, const FieldSet& fields, ComponentType::Hooks hooks);
};

} // namespace Platform
