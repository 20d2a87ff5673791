#pragma once
// The scene owns every game object. Walking the objects while a callback creates or destroys
// objects is safe: new objects join on the next pass, destruction waits for the end of the frame.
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

    // Kept when a scene is unloaded.
    void DontDestroyOnLoad(GameObject* object);
    // Destroys every object that was not kept (as loading another scene does).
    void UnloadNonPersistent();

    template <class T>
    T* FindObjectOfType(bool includeInactive = false) const {
        for (const auto& o : _objects) {
            if (o->_destroyRequested || (!includeInactive && !o->_activeInHierarchy)) continue;
            if (auto* t = o->GetComponent<T>()) return t;
        }
        return nullptr;
    }
    template <class T>
    std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
        std::vector<T*> out;
        for (const auto& o : _objects) {
            if (o->_destroyRequested || (!includeInactive && !o->_activeInHierarchy)) continue;
            for (T* t : o->GetComponents<T>()) out.push_back(t);
        }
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
    void ActivateComponent(Component* c);
    void DeactivateComponent(Component* c);
    void RefreshActive(GameObject* object, bool parentActive);
    void MarkDestroy(GameObject* object);
    template <class F>
    void ForEachLive(F&& f);

    std::vector<std::unique_ptr<GameObject>> _objects;
    std::vector<Component*> _components; // creation order, for the frame phases
    std::vector<Component*> _pendingActivation;
    struct Delayed {
        Ref<Object> target;
        bool isObject;
        double when;
    };
    std::vector<Delayed> _delayed;
    std::vector<Component*> _componentDestroys;
    bool _anyObjectDestroy = false;
    int _batchDepth = 0;
};

} // namespace Platform
