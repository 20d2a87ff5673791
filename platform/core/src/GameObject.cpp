/*
 * Creates game objects together with their Transform, and passes added components and changes of
 * activity on to the scene.
 */
#include "platform/core/GameObject.h"

#include "platform/core/Scene.h"

namespace Platform {

GameObject::GameObject(Scene& scene, std::string name) : _scene(&scene), _name(std::move(name)) {
    // Set up by hand instead of through AddComponent, so the Transform is always the first
    // component and is not passed to Scene::Attach.
    auto transform = std::unique_ptr<Component>(new Transform());
    transform->_gameObject = this;
    transform->_typeId = TypeIds::Of<Transform>();
    _transform = static_cast<Transform*>(transform.get());
    _components.push_back(std::move(transform));
}

GameObject::~GameObject() = default;

bool GameObject::IsPersistent() const {
    const Transform* t = _transform;
    while (t->Parent()) t = t->Parent();
    // Only the root's flag counts; one set on a child has no effect here.
    return t->GetGameObject()._persistent;
}

void GameObject::SetActive(bool active) {
    if (_activeSelf == active) return;
    _activeSelf = active;
    Transform* parent = _transform->Parent();
    // A root counts as having an active parent.
    _scene->RefreshActive(this, parent ? parent->GetGameObject()._activeInHierarchy : true);
}

Component* GameObject::AddComponent(std::unique_ptr<Component> component) {
    if (!component) return nullptr;
    Component* c = component.get();
    // Owner, class number and callback flags are filled in before Attach, so the scene receives a
    // complete component.
    c->_gameObject = this;
    c->_typeId = TypeIds::Of(typeid(*c));
    c->_callbacks = c->OverriddenCallbacks();
    _components.push_back(std::move(component));
    _scene->Attach(c);
    return c;
}

} // namespace Platform
