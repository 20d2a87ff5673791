#pragma once
// A node of the scene: a name, a tag, a layer, an active flag, its transform and its components.
// The scene owns game objects; a game object owns its components.
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Transform.h"

namespace Platform {

class Scene;

class GameObject final : public Object {
public:
    ~GameObject() override;

    const std::string& Name() const { return _name; }
    void SetName(std::string name) { _name = std::move(name); }
    const std::string& Tag() const { return _tag; }
    void SetTag(std::string tag) { _tag = std::move(tag); }
    bool CompareTag(std::string_view tag) const { return _tag == tag; }
    int Layer() const { return _layer; }
    void SetLayer(int layer) { _layer = layer; }

    Transform& GetTransform() const { return *_transform; }
    Scene& GetScene() const { return *_scene; }

    bool ActiveSelf() const { return _activeSelf; }
    bool ActiveInHierarchy() const { return _activeInHierarchy; }
    void SetActive(bool active);
    bool IsDestroyRequested() const { return _destroyRequested; }
    bool IsPersistent() const;

    template <class T, class... A>
    T* AddComponent(A&&... args) {
        static_assert(std::is_base_of_v<Component, T>);
        return static_cast<T*>(AddComponent(std::unique_ptr<Component>(new T(std::forward<A>(args)...))));
    }
    Component* AddComponent(std::unique_ptr<Component> component);

    template <class T>
    T* GetComponent() const {
        for (const auto& c : _components)
            if (!c->_destroyRequested)
                if (auto* t = c->As<T>()) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (const auto& c : _components)
            if (!c->_destroyRequested)
                if (auto* t = c->As<T>()) out.push_back(t);
        return out;
    }
    // Depth first, this object first; inactive objects only when asked for.
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !_activeInHierarchy) return nullptr;
        if (auto* t = GetComponent<T>()) return t;
        for (Transform* child : _transform->Children())
            if (auto* t = child->GetGameObject().GetComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        CollectInChildren(out, includeInactive);
        return out;
    }
    // The same into `out` (emptied first), which keeps its storage from call to call.
    template <class T>
    void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const {
        out.clear();
        CollectInChildren(out, includeInactive);
    }
    template <class T>
    T* GetComponentInParent() const {
        for (const GameObject* o = this; o; o = o->_transform->Parent() ? &o->_transform->Parent()->GetGameObject() : nullptr)
            if (auto* t = o->GetComponent<T>()) return t;
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& Components() const { return _components; }

private:
    friend class Scene;
    friend class Transform;
    friend class Component;
    GameObject(Scene& scene, std::string name);

    template <class T>
    void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
        if (!includeInactive && !_activeInHierarchy) return;
        for (const auto& c : _components)
            if (!c->_destroyRequested)
                if (auto* t = c->As<T>()) out.push_back(t);
        for (Transform* child : _transform->Children()) child->GetGameObject().CollectInChildren(out, includeInactive);
    }

    // An instance kept for re-use, on its root: how it was built, to check at its release that it
    // is still whole and to restore at its return.
    struct ReuseInfo {
        struct Member {
            GameObject* object = nullptr;
            int parent = -1; // index of its parent among the members; -1 for the root
            bool active = true;
            size_t components = 0;
            glm::vec3 position{0.0f};
            glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
            glm::vec3 scale{1.0f};
        };
        const void* key = nullptr;
        std::vector<Member> members;   // creation order, the root first
        std::vector<uint8_t> enabled;  // every member's components' enabled flags as built, in order
        std::vector<std::unique_ptr<GameObject>> kept; // the other members while kept
        size_t released = 0;           // members released in the current end of frame
        bool broken = false;           // a member left on its own: never kept again
        bool keep = false;             // the decision of the current end of frame
    };

    Scene* _scene;
    std::string _name;
    std::string _tag = "Untagged";
    int _layer = 0;
    bool _activeSelf = true;
    bool _activeInHierarchy = false; // set when the object joins the scene
    bool _destroyRequested = false;
    bool _persistent = false;
    bool _destroyDone = false; // OnDisable/OnDestroy of its components ran
    Transform* _transform = nullptr;
    std::vector<std::unique_ptr<Component>> _components;
    std::unique_ptr<ReuseInfo> _reuse; // on the root of a kept instance
    GameObject* _reuseRoot = nullptr;  // on every member of a kept instance
};

template <class T>
T* Component::GetComponent() const {
    return _gameObject->GetComponent<T>();
}

} // namespace Platform
