#pragma once
// The scene owns every game object. Walking the objects while a callback creates or destroys
// objects is safe: new objects join on the next pass, destruction waits for the end of the frame.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/GameObject.h"

namespace Platform {

class Scene {
public:
    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // A new active object at the root (or under parent), created at once.
    GameObject* CreateGameObject(std::string name, Transform* parent = nullptr);

    // Marks the object (with its children) or component for removal at the end of the frame, or
    // after delaySeconds of game time.
    void Destroy(GameObject* object, float delaySeconds = 0);
    void Destroy(Component* component, float delaySeconds = 0);

    // Re-use instead of rebuilding, for things made and destroyed all the time (shots and their
    // effects). KeepForReuse marks a just-built instance: the object and every object below it.
    // Destroying it works as before, with the same timing and the same callbacks (OnDisable,
    // OnDestroy), and every handle to it reads as gone at the end of that frame; but the objects
    // are kept under `key` instead of freed, provided the instance is still whole (no member lost,
    // moved out or added to). Reuse brings the most recently kept instance of a key back as a new
    // one would join: at the end of every list, with new handles and later instance ids, as built
    // (active and enabled flags, local poses), each component's OnReuse, then Awake and OnEnable.
    // Null when none is kept. The caller is trusted that the fields its template sets were not
    // changed while it lived (what the engine does not know, it cannot restore).
    void KeepForReuse(GameObject* root, const void* key);
    GameObject* Reuse(const void* key, Transform* parent = nullptr);
    size_t KeptCount(const void* key) const;

    // Kept when a scene is unloaded.
    void DontDestroyOnLoad(GameObject* object);
    // Destroys every object that was not kept (as loading another scene does).
    void UnloadNonPersistent();

    // The first component of class T (or derived from it, or implementing it) in object order,
    // then component order: one compare per class of component in the scene, and a walk over
    // the components of the classes that match.
    template <class T>
    T* FindObjectOfType(bool includeInactive = false) const {
        Component* best = nullptr;
        for (const auto& list : _byClass) {
            if (list.empty() || !list.front()->As<T>()) continue;
            for (Component* c : list)
                if (Findable(c, includeInactive) && (!best || Before(c, best))) best = c;
        }
        return best ? best->As<T>() : nullptr;
    }
    template <class T>
    std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
        std::vector<Component*> found;
        for (const auto& list : _byClass) {
            if (list.empty() || !list.front()->As<T>()) continue;
            for (Component* c : list)
                if (Findable(c, includeInactive)) found.push_back(c);
        }
        std::sort(found.begin(), found.end(), [](const Component* a, const Component* b) { return Before(a, b); });
        std::vector<T*> out;
        out.reserve(found.size());
        for (Component* c : found) out.push_back(c->As<T>());
        return out;
    }
    // The first active object with this name.
    GameObject* Find(std::string_view name) const;

    const std::vector<std::unique_ptr<GameObject>>& Objects() const { return _objects; }
    size_t ObjectCount() const { return _objects.size(); }

    // While a batch is open, Awake and OnEnable of new components wait; closing the outermost
    // batch runs them in creation order (loading a file builds a whole tree before any of it
    // wakes up, so references between its objects are all set).
    class ConstructionBatch {
    public:
        explicit ConstructionBatch(Scene& scene);
        ~ConstructionBatch();
        ConstructionBatch(const ConstructionBatch&) = delete;
        ConstructionBatch& operator=(const ConstructionBatch&) = delete;

    private:
        Scene& _scene;
    };
    bool InBatch() const { return _batchDepth > 0; }

    // Frame phases, called by the engine.
    void RunStarts();
    void RunFixedUpdate();
    void RunUpdate();
    void RunLateUpdate();
    void ProcessDestroys(double gameTime);
    void BroadcastPause(bool paused);
    void BroadcastFocus(bool focused);
    void BroadcastQuit();
    // Destroys everything now (engine shutdown).
    void DestroyAll();

private:
    friend class GameObject;
    friend class Component;
    friend class Transform;

    void Attach(Component* component);
    void Index(Component* component);
    static bool Findable(const Component* c, bool includeInactive) {
        return !c->_destroyRequested && !c->_gameObject->_destroyRequested &&
               (includeInactive || c->_gameObject->_activeInHierarchy);
    }
    // Object order (the objects' creation order), then the order within the object.
    static bool Before(const Component* a, const Component* b) {
        const uint64_t oa = a->_gameObject->InstanceId(), ob = b->_gameObject->InstanceId();
        return oa != ob ? oa < ob : a->_joinOrder < b->_joinOrder;
    }
    void ActivateComponent(Component* c);
    void DeactivateComponent(Component* c);
    void RefreshActive(GameObject* object, bool parentActive);
    void MarkDestroy(GameObject* object);
    template <class F>
    void ForEachLive(const std::vector<Component*>& list, F&& f);

    std::vector<std::unique_ptr<GameObject>> _objects;
    std::vector<Component*> _components; // creation order
    // Subsequences of _components in the same order: the components that still wait for their
    // Start, and those whose class overrides each frame callback.
    std::vector<Component*> _unstarted;
    std::vector<Component*> _fixedUpdaters;
    std::vector<Component*> _updaters;
    std::vector<Component*> _lateUpdaters;
    // Every component (transforms too) by the number of its class, in the order they joined.
    std::vector<std::vector<Component*>> _byClass;
    std::vector<bool> _classHasDestroyed;
    uint64_t _nextJoin = 1;
    std::vector<Component*> _pendingActivation;
    struct Delayed {
        Ref<Object> target;
        bool isObject;
        double when;
    };
    std::vector<Delayed> _delayed;
    std::vector<Component*> _componentDestroys;
    std::vector<Delayed> _fireScratch;       // storage kept between ends of frames
    std::vector<Component*> _batchScratch;
    // Instances kept for re-use, by key: their roots (the other members hang on the roots).
    std::vector<std::pair<const void*, std::vector<std::unique_ptr<GameObject>>>> _kept;
    void KeepReleased();
    bool _anyObjectDestroy = false;
    int _batchDepth = 0;
};

} // namespace Platform
