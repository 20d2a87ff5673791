#pragma once
// Shots and their effects come and go many times a second. Instead of being built from their
// templates each time, instances destroyed whole are kept (Scene::KeepForReuse) and handed out
// again, which builds nothing and allocates nothing once enough are around. A kept instance comes
// back as a newly built one would, so the game plays exactly the same either way.
//
// For templates whose fields the game leaves as the template set them while an instance lives
// (the bullets and effects do): the engine restores poses, flags and each component's run state,
// not fields changed by hand.
#include <string>
#include <vector>

#include "platform/content/Resources.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"

namespace Game::Scripts::Behaviours {

class InstancePool final : public Platform::EngineSystem {
public:
    // An instance of the template at the root of the running engine's scene; null (the loader
    // logged why) when the template is empty, missing or broken.
    static Platform::GameObject* Spawn(const Platform::TemplateRef& effect);
    // The root's T; null (and nothing built) when the root carries none.
    template <class T>
    static T* Spawn(const Platform::TemplateRef& ref);

    // How many instances of the template are kept, waiting.
    size_t Kept(const Platform::TemplateRef& ref) const;

private:
    // The loaded template, looked up without building a path string per shot; null (logged) when
    // it does not load.
    const Platform::SceneAssetPtr* AssetOf(const Platform::TemplateRef& ref);
    // A kept instance of the asset back in the scene, or null.
    static Platform::GameObject* Reuse(const Platform::SceneAssetPtr& asset);
    // Marks a new instance to be kept when it is destroyed.
    static void Keep(Platform::GameObject& root, const Platform::SceneAssetPtr& asset);

    struct Entry {
        std::string path;
        Platform::SceneAssetPtr asset;
    };
    std::vector<Entry> _assets;
};

template <class T>
T* InstancePool::Spawn(const Platform::TemplateRef& ref) {
    const Platform::SceneAssetPtr* asset = Platform::System<InstancePool>().AssetOf(ref);
    if (!asset) return nullptr;
    if (Platform::GameObject* kept = Reuse(*asset)) {
        if (T* t = kept->GetComponent<T>()) return t;
        Platform::Destroy(kept); // kept from an untyped spawn of a template without a T
        return nullptr;
    }
    auto made = Platform::Resources::Instantiate<T>(*asset);
    if (!made) return nullptr;
    Keep(made.Value()->GetGameObject(), *asset);
    return made.Value();
}

} // namespace Game::Scripts::Behaviours
