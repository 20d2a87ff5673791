/*
 * Hands out scene instances by template and reuses kept ones before building more. Spawn finds the
 * loaded asset through AssetOf, asks the scene for a kept instance under that asset's address, and
 * otherwise instantiates one and registers it under the same key.
 */
#include "game/gameplay/InstancePool.h"

#include "platform/core/Scene.h"

namespace Game::Scripts::Behaviours {

const Platform::SceneAssetPtr* InstancePool::AssetOf(const Platform::TemplateRef& ref) {
    if (ref.Empty()) return nullptr;
    for (const Entry& e : _assets)
        if (e.path == ref.path) return &e.asset;
    auto loaded = ref.Load();
    // A failed load is not stored, so the next request tries again.
    if (!loaded) return nullptr;
    _assets.push_back({ref.path, std::move(loaded.Value())});
    return &_assets.back().asset;
}

Platform::GameObject* InstancePool::Reuse(const Platform::SceneAssetPtr& asset) {
    return Platform::Engine::Get().GetScene().Reuse(asset.get());
}

void InstancePool::Keep(Platform::GameObject& root, const Platform::SceneAssetPtr& asset) {
    // The pool holds the asset, so the key (its address) stays its own for the engine's life.
    Platform::Engine::Get().GetScene().KeepForReuse(&root, asset.get());
}

Platform::GameObject* InstancePool::Spawn(const Platform::TemplateRef& ref) {
    const Platform::SceneAssetPtr* asset = Platform::System<InstancePool>().AssetOf(ref);
    if (!asset) return nullptr;
    // A reused instance is returned without a new pose, so the caller must place it, as
    // SpawnEffect does.
    if (Platform::GameObject* kept = Reuse(*asset)) return kept;
    auto made = Platform::Resources::Instantiate(*asset);
    if (!made) return nullptr;
    Keep(*made.Value(), *asset);
    return made.Value();
}

// Never loads anything: a path not yet requested counts as zero.
size_t InstancePool::Kept(const Platform::TemplateRef& ref) const {
    for (const Entry& e : _assets)
        if (e.path == ref.path) return Platform::Engine::Get().GetScene().KeptCount(e.asset.get());
    return 0;
}

} // namespace Game::Scripts::Behaviours
