#pragma once
// Scenes and templates: JSON files under the assets folder, named by resource path
// ("Levels/Level_1" is <root>/Levels/Level_1.json). The file format is described in
// assets/README.md ("Scene and template files").
//
//   Resources::SetRoot(assetsFolder);
//   auto enemy = Resources::LoadTemplate<EnemyBehaviour>("Templates/Enemy");   // parsed, checked, cached
//   if (!enemy) { EngineLog::Error(enemy.Error().ToString()); return; }
//   auto made = Resources::Instantiate<EnemyBehaviour>(enemy.Value(), &spawnPoint);
//   EnemyBehaviour* e = made.Value();
//
// Nothing here throws or aborts: each call returns an empty result plus a ContentError naming the
// file, the object, the component and the field; the calls that load or build also log it.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/ComponentRegistry.h"
#include "platform/core/Fields.h"
#include "platform/core/GameObject.h"

namespace Platform {

struct ContentError {
    std::string file;                // "Levels/Level_3.json"
    std::string object;              // the object's name, when the problem is inside one
    std::optional<int64_t> objectId; // its file-local id
    std::string component;           // registered type name
    std::string field;               // "_hp", "stats.hp", "points[2]", "parent", "transform.scale"
    std::string message;

    // Levels/Level_3.json: object "Enemy A" (id 7): component "EnemyBehaviour": field "_hp": expected a number, got "ten"
    std::string ToString() const;
};

template <class T>
class [[nodiscard]] ContentResult {
public:
    ContentResult(T value) : _value(std::move(value)) {}
    ContentResult(ContentError error) : _value{}, _error(std::move(error)) {}

    bool Ok() const { return !_error.has_value(); }
    explicit operator bool() const { return Ok(); }
    // An empty value (null, empty list) when the call failed.
    const T& Value() const& { return _value; }
    T& Value() & { return _value; }
    T Value() && { return std::move(_value); }
    const ContentError& Error() const {
        static const ContentError none;
        return _error ? *_error : none;
    }

private:
    T _value;
    std::optional<ContentError> _error;
};

template <>
class [[nodiscard]] ContentResult<void> {
public:
    ContentResult() = default;
    ContentResult(ContentError error) : _error(std::move(error)) {}
    bool Ok() const { return !_error.has_value(); }
    explicit operator bool() const { return Ok(); }
    const ContentError& Error() const {
        static const ContentError none;
        return _error ? *_error : none;
    }

private:
    std::optional<ContentError> _error;
};

// A parsed, checked file with the templates it uses already expanded. Shared and immutable; the
// same asset can be instantiated any number of times.
struct SceneAssetData;
class SceneAsset {
public:
    explicit SceneAsset(std::unique_ptr<SceneAssetData> data);
    ~SceneAsset();
    SceneAsset(const SceneAsset&) = delete;
    SceneAsset& operator=(const SceneAsset&) = delete;

    const std::string& Path() const;   // the resource path it was loaded from
    size_t ObjectCount() const;        // with the objects of the templates it uses
    size_t RootCount() const;
    const std::string& RootName(size_t index) const;
    const SceneAssetData& Data() const { return *_data; }

private:
    std::unique_ptr<SceneAssetData> _data;
};
using SceneAssetPtr = std::shared_ptr<const SceneAsset>;

// A resource named by path, written {"resource": "Fonts/Title.ttf"}; null when empty. Checked to
// exist when the file holding it is loaded.
struct ResourcePath {
    std::string path;
    bool Empty() const { return path.empty(); }
    bool operator==(const ResourcePath&) const = default;
};

// A template by path (written like ResourcePath); its file is checked to exist at load time and
// parsed when first used, so a template may name itself (a spawner that spawns its own kind).
struct TemplateRef {
    std::string path;
    bool Empty() const { return path.empty(); }
    bool operator==(const TemplateRef&) const = default;
    ContentResult<SceneAssetPtr> Load() const;
};

class Resources {
public:
    // The running engine's assets folder (none when a new engine starts). Changing it forgets
    // every cached asset; setting the same folder again keeps them (Save and ClearCache forget
    // them too, and so does the engine's end).
    static void SetRoot(std::filesystem::path root);
    static const std::filesystem::path& Root();

    // Resource paths are relative, '/'-separated, without "..", "." or empty segments, without
    // backslashes and without the ".json" extension: nothing read from a file reaches outside
    // the assets folder. Nothing when the path is fine, else why not.
    static std::optional<std::string> CheckPath(std::string_view path);
    // <root>/<path>.json
    static std::filesystem::path FileOf(std::string_view path);
    // A scene or template file, or another resource that keeps its own extension
    // ("Fonts/Title.ttf" is <root>/Fonts/Title.ttf).
    static bool Exists(std::string_view path);

    // Parses and checks a file (and the templates it uses) once; later calls answer the cached
    // asset.
    static ContentResult<SceneAssetPtr> Load(std::string_view path);
    // The asset, provided its one root object carries a T.
    template <class T>
    static ContentResult<SceneAssetPtr> LoadTemplate(std::string_view path) {
        auto asset = Load(path);
        if (!asset) return asset;
        if (auto error = CheckRootCarries(*asset.Value(), ReferenceKindOf<T>())) return Logged(std::move(*error));
        return asset;
    }
    // Reads and checks a file afresh (and the templates it uses), builds nothing, caches nothing,
    // logs nothing.
    static ContentResult<void> Validate(std::string_view path);

    // Builds the asset's one root object (with its children) in the running engine's scene,
    // under parent when given. The whole tree is built before any of it wakes up, so Awake and
    // OnEnable see every reference set.
    static ContentResult<GameObject*> Instantiate(const SceneAssetPtr& asset, Transform* parent = nullptr);
    // The root's T; the built objects are destroyed again when it has none.
    template <class T>
    static ContentResult<T*> Instantiate(const SceneAssetPtr& asset, Transform* parent = nullptr) {
        auto made = Instantiate(asset, parent);
        if (!made) return made.Error();
        if (T* t = made.Value()->template GetComponent<T>()) return t;
        return Logged(DiscardWithoutComponent(made.Value(), *asset, ReferenceKindOf<T>()));
    }
    // Every root of the asset, in file order.
    static ContentResult<std::vector<GameObject*>> InstantiateAll(const SceneAssetPtr& asset, Transform* parent = nullptr);
    // Load + InstantiateAll: a scene file's roots.
    static ContentResult<std::vector<GameObject*>> LoadSceneFile(std::string_view path, Transform* parent = nullptr);

    // Writes the objects (each with its children) as a file. Fields equal to their defaults are
    // left out; references must point inside what is saved. Forgets every cached asset.
    static ContentResult<void> Save(const std::vector<GameObject*>& roots, std::string_view path);
    // The text Save writes; `file` only names it in errors.
    static ContentResult<std::string> Serialize(const std::vector<GameObject*>& roots, std::string_view file);

    static void ClearCache();

private:
    static std::optional<ContentError> CheckRootCarries(const SceneAsset& asset, const ReferenceKind& kind);
    static ContentError DiscardWithoutComponent(GameObject* root, const SceneAsset& asset, const ReferenceKind& kind);
    static ContentError Logged(ContentError error);
};

template <>
struct FieldCodec<ResourcePath> {
    static bool Read(const nlohmann::json& in, ResourcePath& value, ReadContext& ctx);
    static bool Write(const ResourcePath& value, nlohmann::json& out, WriteContext& ctx);
};

template <>
struct FieldCodec<TemplateRef> {
    static bool Read(const nlohmann::json& in, TemplateRef& value, ReadContext& ctx);
    static bool Write(const TemplateRef& value, nlohmann::json& out, WriteContext& ctx);
};

} // namespace Platform
