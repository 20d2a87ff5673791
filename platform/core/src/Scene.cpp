/*
 * Owns the game objects and drives their components through waking, starting, updating and
 * destruction. Attach files a component in plain-pointer lists by phase and activates it at once,
 * or when the outermost ConstructionBatch closes; RunStarts must then start it before the update
 * passes will call it. Destroy only marks or queues, and ProcessDestroys later runs the callbacks
 * and frees the memory, so a callback can destroy objects while a pass is walking a list.
 * Instances registered with KeepForReuse and released whole go to _kept, from where Reuse brings
 * them back.
 */
#include "platform/core/Scene.h"

#include <algorithm>

#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"

namespace Platform {

Scene::Scene() = default;

Scene::~Scene() {
    // No callbacks here: the engine's shutdown has run them. Children are released with the list.
    _kept.clear();
    _components.clear();
    _unstarted.clear();
    _fixedUpdaters.clear();
    _updaters.clear();
    _lateUpdaters.clear();
    _byClass.clear();
    // Goes last because the lists above hold plain pointers into these objects.
    _objects.clear();
}

GameObject* Scene::CreateGameObject(std::string name, Transform* parent) {
    auto object = std::unique_ptr<GameObject>(new GameObject(*this, std::move(name)));
    GameObject* go = object.get();
    // The transform is indexed but never attached, so it joins no phase list. Setting both flags
    // here marks it as past Awake and Start.
    go->_transform->_awoken = true;
    go->_transform->_started = true;
    _objects.push_back(std::move(object));
    Index(go->_transform);
    if (parent) {
        go->_transform->_parent = parent;
        parent->_children.push_back(go->_transform);
        go->_transform->PoseChanged();
    }
    // Computed directly instead of through RefreshActive, so creating an object runs no activation
    // callbacks.
    go->_activeInHierarchy = go->_activeSelf && (!parent || parent->GetGameObject().ActiveInHierarchy());
    return go;
}

// Gives the component the next join number and files it under its class. _byClass and
// _classHasDestroyed are both indexed by _typeId and must grow together.
void Scene::Index(Component* c) {
    c->_joinOrder = _nextJoin++;
    if (c->_typeId >= _byClass.size()) {
        _byClass.resize(c->_typeId + 1);
        _classHasDestroyed.resize(c->_typeId + 1, false);
    }
    _byClass[c->_typeId].push_back(c);
}

// Registers a component in the lists its callback bits ask for, so a component without Update
// costs nothing in RunUpdate. Lists are filled even for an inactive object; ForEachLive filters at
// call time.
void Scene::Attach(Component* c) {
    Index(c);
    _components.push_back(c);
    _unstarted.push_back(c);
    if (c->_callbacks & Component::CallsFixedUpdate) _fixedUpdaters.push_back(c);
    if (c->_callbacks & Component::CallsUpdate) _updaters.push_back(c);
    if (c->_callbacks & Component::CallsLateUpdate) _lateUpdaters.push_back(c);
    // While a batch is open, callbacks wait, so Awake can find the rest of the instance already
    // built.
    if (_batchDepth > 0) {
        _pendingActivation.push_back(c);
        return;
    }
    // On an inactive object Awake waits until RefreshActive turns the object on.
    if (c->_gameObject->_activeInHierarchy) ActivateComponent(c);
}

// Brings a component to the awake and enabled state, and may be called repeatedly: _awoken limits
// Awake to one call and _enableCalled pairs OnEnable with OnDisable. Each flag is set before its
// callback, so a nested call from inside the callback does not run it twice.
void Scene::ActivateComponent(Component* c) {
    if (c->_destroyRequested) return;
    if (!c->_awoken) {
        c->_awoken = true;
        c->Awake();
    }
    // Awake may have disabled or destroyed the component or switched its object off, so the
    // conditions are read again here.
    if (c->_enabled && !c->_enableCalled && !c->_destroyRequested && c->_gameObject->_activeInHierarchy) {
        c->_enableCalled = true;
        c->OnEnable();
    }
}

void Scene::DeactivateComponent(Component* c) {
    // OnDisable runs only for a component whose OnEnable was called, so one that was never enabled
    // gets neither.
    if (!c->_enableCalled) return;
    c->_enableCalled = false;
    c->OnDisable();
}

// Recomputes the active state of an object and its subtree and calls the matching callbacks,
// parents before children. An object that is active itself under an inactive parent stays
// inactive.
void Scene::RefreshActive(GameObject* object, bool parentActive) {
    const bool active = object->_activeSelf && parentActive;
    // An unchanged state ends the descent, since the children depend on this object only through
    // that state.
    if (active == object->_activeInHierarchy) return;
    object->_activeInHierarchy = active;
    if (_batchDepth == 0) {
        // Walked by index because a callback may add components and move the vector's storage.
        for (size_t i = 0; i < object->_components.size(); ++i) {
            if (object->_activeInHierarchy != active) break; // a callback flipped it back
            Component* c = object->_components[i].get();
            if (c == object->_transform) continue;
            if (active) {
                ActivateComponent(c);
            } else {
                // Routines stop before OnDisable, so none of this component's is left running once
                // the callback begins.
                if (Engine* engine = Engine::Current()) engine->Routines().StopAll(c);
                DeactivateComponent(c);
            }
        }
    }
    // A copy, since callbacks may reparent children during the loop. The _parent test skips those
    // that have left, and the current state is passed down because a callback may have changed it.
    const auto children = object->_transform->_children;
    for (Transform* child : children)
        if (child->_parent == object->_transform) RefreshActive(child->_gameObject, object->_activeInHierarchy);
}

// Batches nest by counting. Components attached meanwhile wait in _pendingActivation until the
// outermost batch ends.
Scene::ConstructionBatch::ConstructionBatch(Scene& scene) : _scene(scene) { ++_scene._batchDepth; }

Scene::ConstructionBatch::~ConstructionBatch() {
    if (--_scene._batchDepth > 0) return;
    // The list is taken, so that batches opened by the callbacks below keep their own; its
    // storage comes back afterwards.
    std::vector<Component*> pending;
    pending.swap(_scene._pendingActivation);
    // The depth is already 0 here, so a component added by one of these callbacks is activated at
    // once unless the callback opens a batch of its own.
    for (Component* c : pending)
        if (c->_gameObject->_activeInHierarchy) _scene.ActivateComponent(c);
    pending.clear();
    if (_scene._pendingActivation.empty()) _scene._pendingActivation.swap(pending);
}

// Components added meanwhile join on the next pass.
template <class F>
void Scene::ForEachLive(const std::vector<Component*>& list, F&& f) {
    // The starting size bounds the pass, and the second test covers a list that shrinks. Indexes
    // are used because a callback may append to the list and move its storage.
    const size_t n = list.size();
    for (size_t i = 0; i < n && i < list.size(); ++i) {
        Component* c = list[i];
        // Tested when the component's turn comes, so one that is disabled or destroyed by an
        // earlier callback is skipped in the same pass.
        if (c->_destroyRequested || !c->_enabled || !c->_gameObject->_activeInHierarchy) continue;
        f(c);
    }
}

// Calls Start once on components that are awake and live. Disabled or inactive ones stay in
// _unstarted and are tried again on later passes.
void Scene::RunStarts() {
    if (_unstarted.empty()) return;
    bool anyStarted = false;
    ForEachLive(_unstarted, [&](Component* c) {
        if (!c->_started && c->_awoken) {
            c->_started = true;
            c->Start();
        }
        anyStarted = anyStarted || c->_started;
    });
    // Removal waits until the walk is over, and is skipped when nothing started, so components
    // waiting on inactive objects cause no rewriting of the list.
    if (anyStarted) std::erase_if(_unstarted, [](Component* c) { return c->_started; });
}

void Scene::RunFixedUpdate() {
    ForEachLive(_fixedUpdaters, [](Component* c) {
        // A component enabled after the last RunStarts is already live but not started; it waits,
        // so Start comes before its first update.
        if (c->_started) c->FixedUpdate();
    });
}

void Scene::RunUpdate() {
    ForEachLive(_updaters, [](Component* c) {
        if (c->_started) c->Update();
    });
}

void Scene::RunLateUpdate() {
    ForEachLive(_lateUpdaters, [](Component* c) {
        if (c->_started) c->LateUpdate();
    });
}

void Scene::BroadcastPause(bool paused) {
    // Unlike the update passes, the broadcasts do not ask for _started, so a component can receive
    // them before its Start.
    ForEachLive(_components, [paused](Component* c) { c->OnApplicationPause(paused); });
}

void Scene::BroadcastFocus(bool focused) {
    ForEachLive(_components, [focused](Component* c) { c->OnApplicationFocus(focused); });
}

void Scene::BroadcastQuit() {
    ForEachLive(_components, [](Component* c) { c->OnApplicationQuit(); });
}

// Searches in list order and returns the first match. Inactive objects and those marked for
// destruction are not found.
GameObject* Scene::Find(std::string_view name) const {
    for (const auto& o : _objects)
        if (!o->_destroyRequested && o->_activeInHierarchy && o->_name == name) return o.get();
    return nullptr;
}

// Flags the whole subtree and runs no callbacks. The early return also ends the descent, so
// children that join a marked object later are picked up by ProcessDestroys.
void Scene::MarkDestroy(GameObject* object) {
    if (object->_destroyRequested) return;
    object->_destroyRequested = true;
    _anyObjectDestroy = true;
    for (auto& c : object->_components) c->_destroyRequested = true;
    for (Transform* child : object->_transform->_children) MarkDestroy(child->_gameObject);
}

void Scene::Destroy(GameObject* object, float delaySeconds) {
    if (!object || &object->GetScene() != this) return;
    if (delaySeconds > 0) {
        // The target is held through a Ref, so a request whose object has gone by the due time
        // resolves to null and is dropped.
        _delayed.push_back({Ref<Object>(object), true, Time::Current().time + delaySeconds});
        return;
    }
    MarkDestroy(object);
}

void Scene::Destroy(Component* component, float delaySeconds) {
    if (!component) return;
    if (component == component->_gameObject->_transform) {
        EngineLog::Error("Destroying the transform is not allowed; destroy the game object instead.");
        return;
    }
    if (delaySeconds > 0) {
        _delayed.push_back({Ref<Object>(component), false, Time::Current().time + delaySeconds});
        return;
    }
    // A repeated request, or one for a component whose object is already going, must not queue it
    // twice.
    if (component->_destroyRequested) return;
    component->_destroyRequested = true;
    _componentDestroys.push_back(component);
}

void Scene::DontDestroyOnLoad(GameObject* object) {
    if (!object) return;
    // The flag goes on the root because UnloadNonPersistent looks at roots alone; the whole tree
    // around the object therefore survives.
    object->GetTransform().Root().GetGameObject()._persistent = true;
}

void Scene::UnloadNonPersistent() {
    for (const auto& o : _objects)
        if (!o->_transform->_parent && !o->_persistent) MarkDestroy(o.get());
}

// Carries out the requested destruction in three stages: due delayed requests become normal ones,
// rounds of callbacks run, and then the results are unlinked and freed or kept. Nothing is freed
// during the rounds, so the pointers gathered there stay valid.
void Scene::ProcessDestroys(double gameTime) {
    if (!_delayed.empty()) {
        // Requests still waiting move to the front and due ones to the back, both in their old
        // order. At gameTime 2, due times 1.5, 3 and 2 become 3, then 1.5 and 2, and the last two
        // fire.
        auto due = std::stable_partition(_delayed.begin(), _delayed.end(), [&](const Delayed& d) { return d.when > gameTime; });
        std::vector<Delayed> fire; // the scratch list's storage, given back below
        fire.swap(_fireScratch);
        fire.assign(std::make_move_iterator(due), std::make_move_iterator(_delayed.end()));
        _delayed.erase(due, _delayed.end());
        for (auto& d : fire) {
            Object* target = d.target.Get();
            if (!target) continue;
            if (d.isObject) MarkDestroy(static_cast<GameObject*>(target));
            else Destroy(static_cast<Component*>(target));
        }
        fire.clear();
        fire.swap(_fireScratch);
    }
    if (!_anyObjectDestroy && _componentDestroys.empty()) return;

    // Callbacks may destroy more; run rounds until nothing new was asked for.
    for (int round = 0; round < 64 && (_anyObjectDestroy || !_componentDestroys.empty()); ++round) {
        // Cleared before the scan, so a request made by a callback in this round starts another
        // one.
        _anyObjectDestroy = false;
        // Children created under (or moved to) an object after its Destroy go with it.
        for (size_t i = 0; i < _objects.size(); ++i) {
            GameObject* o = _objects[i].get();
            if (!o->_destroyRequested) continue;
            for (Transform* child : o->_transform->_children)
                if (!child->_gameObject->_destroyRequested) MarkDestroy(child->_gameObject);
        }
        // Taken lists, so that callbacks below start new ones; their storage comes back after.
        std::vector<Component*> components, batch;
        components.swap(_componentDestroys);
        batch.swap(_batchScratch);
        for (size_t i = 0; i < _objects.size(); ++i) {
            GameObject* o = _objects[i].get();
            if (!o->_destroyRequested || o->_destroyDone) continue;
            // Marks the object as gathered, so later rounds do not add its components again.
            o->_destroyDone = true;
            for (auto& c : o->_components)
                if (c.get() != o->_transform) batch.push_back(c.get());
        }
        for (Component* c : components)
            if (!c->_destroyed) batch.push_back(c);
        for (Component* c : batch) {
            // A component can be listed twice, once through its object and once through its own
            // request, or be finished by a nested call.
            if (c->_destroyed) continue;
            if (Engine* engine = Engine::Current()) engine->Routines().StopAll(c);
            // OnDisable comes before OnDestroy, and OnDestroy is left out for a component that
            // never had Awake.
            DeactivateComponent(c);
            c->_destroyed = true;
            _classHasDestroyed[c->_typeId] = true;
            if (c->_awoken) c->OnDestroy();
        }
        batch.clear();
        batch.swap(_batchScratch);
        components.clear();
        if (_componentDestroys.empty()) _componentDestroys.swap(components);
    }

    // Release: unlink from live parents, drop components from the phase list, free.
    for (auto& o : _objects) {
        if (!o->_destroyDone) continue;
        o->_transform->_destroyed = true;
        _classHasDestroyed[o->_transform->_typeId] = true;
        Transform* parent = o->_transform->_parent;
        // Only a surviving parent needs the unlinking. Links between objects that go together
        // stay, because KeepReleased compares them with the recorded structure.
        if (parent && !parent->_gameObject->_destroyDone) {
            auto& s = parent->_children;
            s.erase(std::remove(s.begin(), s.end(), o->_transform), s.end());
        }
    }
    const auto destroyed = [](Component* c) { return c->_destroyed; };
    // These lists own nothing, so destroyed components leave them before the owning lists below
    // let go.
    std::erase_if(_components, destroyed);
    std::erase_if(_unstarted, destroyed);
    std::erase_if(_fixedUpdaters, destroyed);
    std::erase_if(_updaters, destroyed);
    std::erase_if(_lateUpdaters, destroyed);
    for (size_t i = 0; i < _byClass.size(); ++i) {
        // Only classes that lost a component are scanned, which saves walking the lists of the
        // others.
        if (!_classHasDestroyed[i]) continue;
        _classHasDestroyed[i] = false;
        std::erase_if(_byClass[i], destroyed);
    }
    for (auto& o : _objects) {
        // Objects that are going keep their component lists whole, since KeepReleased compares the
        // count with the recorded one.
        if (o->_destroyDone) continue;
        std::erase_if(o->_components, [](const std::unique_ptr<Component>& c) { return c->_destroyed; });
    }
    std::erase_if(_pendingActivation, [](Component* c) { return c->_destroyed; });
    KeepReleased();
    // KeepReleased moves kept objects out of their slots and leaves null pointers, which are
    // removed here with the released objects.
    std::erase_if(_objects, [](const std::unique_ptr<GameObject>& o) { return !o || o->_destroyDone; });
}

// Destroys persistent objects too. Delayed requests are dropped first, as their targets go anyway,
// and _kept is cleared last because ProcessDestroys may have just set instances aside in it.
void Scene::DestroyAll() {
    _delayed.clear();
    for (const auto& o : _objects)
        if (!o->_transform->_parent) MarkDestroy(o.get());
    ProcessDestroys(0);
    _kept.clear();
}

// Records the subtree under root as it is now: links, active and enabled flags, component counts
// and local poses. Reuse later restores exactly this record, so call it before the instance is
// changed. The key groups interchangeable instances.
void Scene::KeepForReuse(GameObject* root, const void* key) {
    if (!root || !key || &root->GetScene() != this || root->_destroyRequested || root->_reuseRoot) return;
    std::vector<GameObject*> objects;
    const auto collect = [&](auto&& self, GameObject* o) -> void {
        objects.push_back(o);
        for (Transform* child : o->_transform->_children) self(self, child->_gameObject);
    };
    collect(collect, root);
    // Checked for the whole subtree before anything is written, so a refusal leaves no object half
    // registered.
    for (GameObject* o : objects)
        if (o->_reuseRoot || o->_destroyRequested) return; // part of another instance, or going
    // KeepReleased and Reuse treat member 0 as the root, and Reuse needs parents before children,
    // so InstanceId must rise from parent to child within the instance.
    std::sort(objects.begin(), objects.end(), [](const GameObject* a, const GameObject* b) { return a->InstanceId() < b->InstanceId(); });
    auto info = std::make_unique<GameObject::ReuseInfo>();
    info->key = key;
    for (GameObject* o : objects) {
        GameObject::ReuseInfo::Member m;
        m.object = o;
        if (o != root) {
            const auto parent = std::find(objects.begin(), objects.end(), &o->_transform->_parent->GetGameObject());
            m.parent = static_cast<int>(parent - objects.begin());
        }
        m.active = o->_activeSelf;
        m.components = o->_components.size();
        m.position = o->_transform->_localPosition;
        m.rotation = o->_transform->_localRotation;
        m.scale = o->_transform->_localScale;
        // One flat list for the whole instance; Reuse reads it back in the same order of members
        // and components, skipping transforms in the same way.
        for (const auto& c : o->_components)
            if (c.get() != o->_transform) info->enabled.push_back(c->_enabled ? 1 : 0);
        info->members.push_back(m);
        o->_reuseRoot = root;
    }
    root->_reuse = std::move(info);
}

// At the end of a frame's destruction, before the released objects are freed: the instances
// released whole are taken aside instead.
void Scene::KeepReleased() {
    bool any = false;
    for (const auto& o : _objects)
        if (o->_destroyDone && o->_reuseRoot) {
            // Counts the released members on the root's record; the count must equal the number of
            // members for the instance to be kept.
            ++o->_reuseRoot->_reuse->released;
            any = true;
        }
    if (!any) return;
    for (const auto& o : _objects) {
        if (!o->_destroyDone || o->_reuseRoot != o.get()) continue;
        GameObject::ReuseInfo& info = *o->_reuse;
        // An instance is kept only if each member is going now, has its recorded number of
        // components and still hangs under its recorded parent. One added component is enough to
        // refuse it.
        bool whole = !info.broken && info.released == info.members.size();
        for (size_t i = 0; whole && i < info.members.size(); ++i) {
            const GameObject::ReuseInfo::Member& m = info.members[i];
            const GameObject* member = m.object;
            whole = member && member->_destroyDone && member->_reuseRoot == o.get() &&
                    member->_components.size() == m.components &&
                    (i == 0 || member->_transform->_parent == info.members[static_cast<size_t>(m.parent)].object->_transform);
        }
        info.keep = whole;
    }
    for (const auto& o : _objects) {
        GameObject* root = o->_reuseRoot;
        if (!o->_destroyDone || !root || root->_reuse->keep) continue;
        GameObject::ReuseInfo& info = *root->_reuse;
        if (!root->_destroyDone) { // a member goes without its instance, which can never be kept now
            info.broken = true;
            // The member is about to be freed, so the surviving record must not keep its address.
            for (auto& m : info.members)
                if (m.object == o.get()) m.object = nullptr;
        } else if (root == o.get()) { // the instance goes for good: members that stay are plain objects
            // The record is freed with the root, so a member that was moved elsewhere and survives
            // must stop pointing to it.
            for (auto& m : info.members)
                if (m.object && !m.object->_destroyDone) m.object->_reuseRoot = nullptr;
        }
    }
    for (auto& o : _objects) {
        if (!o->_destroyDone || !o->_reuseRoot) continue;
        GameObject* root = o->_reuseRoot;
        GameObject::ReuseInfo& info = *root->_reuse;
        if (!info.keep) {
            // Reset so that a later release of the same instance starts counting from zero.
            info.released = 0;
            continue;
        }
        GameObject* go = o.get();
        go->Retire();
        for (const auto& c : go->_components) c->Retire();
        // Only the instance's own links stay; objects that hung below it went their own way.
        std::erase_if(go->_transform->_children, [&](const Transform* t) { return t->_gameObject->_reuseRoot != root; });
        if (go == root) {
            // The root's former parent may be freed or live on without it, so the kept root holds
            // no link to it.
            go->_transform->_parent = nullptr;
            go->_transform->PoseChanged();
            auto list = std::find_if(_kept.begin(), _kept.end(), [&](const auto& k) { return k.first == info.key; });
            if (list == _kept.end()) {
                _kept.emplace_back();
                _kept.back().first = info.key;
                list = _kept.end() - 1;
            }
            // The root's ownership goes to _kept, and the other members' to the root's own record,
            // so dropping the root drops the whole instance.
            list->second.push_back(std::move(o));
        } else {
            info.kept.push_back(std::move(o));
        }
    }
}

// Puts a kept instance back into the scene in its recorded state, or returns null if none is kept
// for the key, so the caller must be ready to build one. The instance set aside last is taken
// first.
GameObject* Scene::Reuse(const void* key, Transform* parent) {
    if (parent && (&parent->GetGameObject().GetScene() != this || parent->GetGameObject()._destroyRequested)) return nullptr;
    const auto list = std::find_if(_kept.begin(), _kept.end(), [&](const auto& k) { return k.first == key; });
    if (list == _kept.end() || list->second.empty()) return nullptr;
    std::unique_ptr<GameObject> owned = std::move(list->second.back());
    list->second.pop_back();
    GameObject* root = owned.get();
    GameObject::ReuseInfo& info = *root->_reuse;
    // Both fields describe the previous release; the record itself stays, so the instance can be
    // kept again.
    info.keep = false;
    info.released = 0;

    // As the loader builds an instance: object by object in creation order, each joining with its
    // components, all of them waking up together at the end.
    ConstructionBatch batch(*this);
    size_t flag = 0;
    for (size_t i = 0; i < info.members.size(); ++i) {
        const GameObject::ReuseInfo::Member& m = info.members[i];
        GameObject* go = m.object;
        if (i > 0) {
            // Ownership moves back from the record to _objects, one member at a time.
            const auto it = std::find_if(info.kept.begin(), info.kept.end(), [&](const auto& k) { return k.get() == go; });
            owned = std::move(*it);
            info.kept.erase(it);
        }
        Transform* t = go->_transform;
        go->Renew();
        t->Renew();
        go->_destroyRequested = go->_destroyDone = go->_persistent = false;
        go->_activeSelf = m.active;
        t->_destroyRequested = t->_destroyed = false;
        t->_localPosition = m.position;
        t->_localRotation = m.rotation;
        t->_localScale = m.scale;
        t->PoseChanged();
        _objects.push_back(std::move(owned));
        Index(t);
        Transform* under = i == 0 ? parent : info.members[static_cast<size_t>(m.parent)].object->_transform;
        // Only the root needs linking; the links inside the instance were left in place when it
        // was kept.
        if (i == 0) {
            t->_parent = parent;
            if (parent) parent->_children.push_back(t);
        }
        go->_activeInHierarchy = go->_activeSelf && (!under || under->_gameObject->_activeInHierarchy);
        for (const auto& c : go->_components) {
            Component* component = c.get();
            if (component == t) continue;
            component->Renew();
            // Cleared so that Awake, OnEnable and Start run again as for a new component.
            component->_awoken = component->_started = component->_enableCalled = false;
            component->_destroyRequested = component->_destroyed = false;
            component->_enabled = info.enabled[flag++] != 0;
            // Runs before Attach, so the component can reset its own data before Awake.
            component->OnReuse();
            Attach(component);
        }
    }
    return root;
}

// Counts whole instances waiting under the key, not their single objects.
size_t Scene::KeptCount(const void* key) const {
    const auto list = std::find_if(_kept.begin(), _kept.end(), [&](const auto& k) { return k.first == key; });
    return list == _kept.end() ? 0 : list->second.size();
}

} // namespace Platform
