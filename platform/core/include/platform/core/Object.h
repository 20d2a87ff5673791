#pragma once
// Every engine object (game objects and components) registers itself in one generational slot
// table. Handles into that table read as absent once the object is gone, so nothing refers to a
// destroyed object through a dangling pointer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace Platform {

struct ObjectHandle {
    uint32_t index = 0; // 0 is never a live slot
    uint32_t generation = 0;
    bool operator==(const ObjectHandle&) const = default;
};

class Object;

class ObjectRegistry {
public:
    static ObjectHandle Register(Object* object);
    static void Unregister(ObjectHandle handle);
    static Object* Resolve(ObjectHandle handle);
    static bool IsAlive(ObjectHandle handle) { return Resolve(handle) != nullptr; }
    static size_t LiveCount();
};

class Object {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    ObjectHandle Handle() const { return _handle; }
    uint64_t InstanceId() const { return _instanceId; }

private:
    friend class Scene;
    // A kept object (Scene::KeepForReuse) leaves the table when it is released, so every handle to
    // it reads as gone, and comes back under a new handle and a new, later instance id.
    void Retire();
    void Renew();

    ObjectHandle _handle;
    uint64_t _instanceId;
};

// A weak, typed handle. Reads as null once the object has been destroyed (removed at the end of
// the frame of its Destroy, or after its delay).
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* object) : _ptr(object), _handle(object ? object->Handle() : ObjectHandle{}) {}
    template <class U>
        requires std::is_convertible_v<U*, T*>
    Ref(const Ref<U>& other) : Ref(other.Get()) {}

    T* Get() const { return _ptr && ObjectRegistry::IsAlive(_handle) ? _ptr : nullptr; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    bool operator==(const Ref& other) const { return Get() == other.Get(); }
    bool operator==(const T* other) const { return Get() == other; }
    bool operator==(std::nullptr_t) const { return Get() == nullptr; }
    void Reset() { *this = Ref(); }
    ObjectHandle Handle() const { return _handle; }

private:
    T* _ptr = nullptr;
    ObjectHandle _handle;
};

} // namespace Platform
