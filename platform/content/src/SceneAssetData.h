#pragma once
// What a loaded scene or template file becomes: its objects in creation order (a parent always
// before its children), with every template it uses expanded in place. Field values stay JSON
// and are read into the components when objects are built; each value remembers the file (id
// scope) its references are relative to, because an expanded template keeps its own ids.
#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/content/Resources.h"
#include "platform/core/ComponentRegistry.h"

namespace Platform {

struct FieldLayer {
    const FieldInfo* field = nullptr;
    nlohmann::json value;
    int scope = 0; // index into SceneAssetData::scopes
};

struct ComponentProto {
    const ComponentType* type = nullptr;
    bool enabled = true;
    std::vector<FieldLayer> layers; // applied in order: the template's values, then overrides
};

struct NodeProto {
    std::string name;
    int parent = -1;
    int depth = 0;
    bool active = true;
    std::string tag = "Untagged";
    int layer = 0;
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};
    std::vector<ComponentProto> components;
};

struct ScopeEntry {
    int node = -1;
    int inner = -1; // the scope of the template this object instantiates
};

struct IdScope {
    std::string path; // resource path of the file the ids belong to
    std::unordered_map<int64_t, ScopeEntry> ids;
};

struct SceneAssetData {
    std::string path;
    std::vector<NodeProto> nodes;
    std::vector<int> roots;
    std::vector<IdScope> scopes; // scope 0 is the file itself
};

namespace SceneFile {

constexpr uintmax_t kMaxFileBytes = 16u * 1024u * 1024u;
constexpr size_t kMaxObjects = 100000;
constexpr int kMaxHierarchyDepth = 256;
constexpr size_t kMaxTemplateNesting = 32;

// Parses and checks a file and the templates it uses. With the cache, finished files are taken
// from and put into the Resources cache; without it, each file is read afresh once.
ContentResult<SceneAssetPtr> Load(const std::string& path, bool useCache);

// Builds every root of the asset (nothing on failure).
ContentResult<std::vector<GameObject*>> Build(const SceneAsset& asset, Transform* parent);

ContentResult<std::string> Write(const std::vector<GameObject*>& roots, const std::string& file);

} // namespace SceneFile

namespace ResourceCache {
SceneAssetPtr Find(const std::string& path);
void Store(const std::string& path, SceneAssetPtr asset);
} // namespace ResourceCache

} // namespace Platform
