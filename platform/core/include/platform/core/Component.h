#pragma once
// Base of everything that lives on a game object. The engine calls the lifecycle hooks in this
// order: Awake (once, when the object is first active in the hierarchy), OnEnable, Start (before
// the first Update), FixedUpdate, Update, LateUpdate, OnDisable, OnDestroy; and the application
// callbacks OnApplicationPause, OnApplicationFocus, OnApplicationQuit.
#include <string>
#include <type_traits>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Routine.h"
#include "platform/core/TypeId.h"

namespace Platform {

class GameObject;
class Transform;
class Scene;
class Collider;
struct Collision;

class Component : public Object {
public:
    ~Component() override;

    GameObject& GetGameObject() const { return *_gameObject; }
    Transform& GetTransform() const;
    const std::string& Name() const;

    bool Enabled() const { return _enabled; }
    void SetEnabled(bool enabled);
    bool IsActiveAndEnabled() const;
    bool IsDestroyRequested() const { return _destroyRequested; }
    bool HasAwoken() const { return _awoken; }

    template <class T>
    T* GetComponent() const;

    // This component as a T (its own class, a base or an interface of it), or null. Costs a
    // compare once the pair of classes has been seen.
    template <class T>
    T* As();
    template <class T>
    const T* As() const {
        return const_cast<Component*>(this)->As<T>();
    }
    // The number of this component's own class.
    TypeId ClassId() const { return _typeId; }

    // Routines owned by this component: they stop when its object is deactivated or destroyed.
    // The routine runs to its first wait inside this call.
    RoutineId StartRoutine(Routine routine);
    void StopRoutine(RoutineId id);
    void StopAllRoutines();

protected:
    Component();

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void FixedUpdate() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationFocus(bool /*focused*/) {}
    virtual void OnApplicationQuit() {}
    // A kept object (Scene::KeepForReuse) comes back into the scene: before its Awake, forget what
    // the last run left behind (velocities, hits, timers) so that it starts as a new one would.
    // The fields its template sets are not touched by the engine.
    virtual void OnReuse() {}
    // Physics contacts, dispatched after each physics step.
    virtual void OnTriggerEnter(Collider& /*other*/) {}
    virtual void OnTriggerExit(Collider& /*other*/) {}
    virtual void OnCollisionEnter(const Collision& /*collision*/) {}
    virtual void OnCollisionExit(const Collision& /*collision*/) {}

private:
    friend class GameObject;
    friend class Scene;
    friend class ComponentAccess;
    friend class RoutineScheduler;

    // Which frame callbacks this component's class overrides; the scene calls only those.
    enum Callback : uint8_t { CallsFixedUpdate = 1, CallsUpdate = 2, CallsLateUpdate = 4 };
    uint8_t OverriddenCallbacks() const;

    GameObject* _gameObject = nullptr;
    TypeId _typeId = 0;
    uint64_t _joinOrder = 0; // when it joined its object: the order of its object's components
    uint8_t _callbacks = CallsFixedUpdate | CallsUpdate | CallsLateUpdate;
    bool _enabled = true;
    bool _awoken = false;
    bool _started = false;
    bool _enableCalled = false; // OnEnable ran more recently than OnDisable
    bool _destroyRequested = false;
    bool _destroyed = false; // OnDestroy ran
    bool _ownedRoutine = false; // some routine was started with it as owner: there may be some to stop
};

// Lets engine services (physics, UI, ...) call hooks they dispatch themselves.
class ComponentAccess {
public:
    static void CallStart(Component& c);
    static void TriggerEnter(Component& c, Collider& other) { c.OnTriggerEnter(other); }
    static void TriggerExit(Component& c, Collider& other) { c.OnTriggerExit(other); }
    static void CollisionEnter(Component& c, const Collision& collision) { c.OnCollisionEnter(collision); }
    static void CollisionExit(Component& c, const Collision& collision) { c.OnCollisionExit(collision); }
};

template <class T>
T* Component::As() {
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<U, Component>) {
        return this;
    } else {
        namespace D = TypeIds::Detail;
        const TypeId queried = TypeIds::Of<U>();
        uint8_t answer = D::Cached(_typeId, queried);
        if (answer == D::Unknown) answer = D::Remember(_typeId, queried, dynamic_cast<U*>(this) != nullptr);
        if (answer != D::Yes) return nullptr;
        if constexpr (requires(Component* c) { static_cast<U*>(c); })
            return static_cast<U*>(this);
        else
            return dynamic_cast<U*>(this); // an interface beside Component: a cross cast, on hits only
    }
}

} // namespace Platform
