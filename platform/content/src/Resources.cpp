/*
 * Turns resource paths such as "Scenes/Main" into parsed assets, builds game objects from them and
 * writes objects back to files. Parsing, building and serializing run through SceneFile; the code
 * here adds the path rules, the cache, the logging and the replacement of files on disk. The root
 * folder and the cache live in one engine service, and cache keys are relative to that root, so
 * the root must be set before loading or saving, and changing it empties the cache. The codecs at
 * the end store resource and template fields as {"resource": path} or as null.
 */
#include "platform/content/Resources.h"

#include <fstream>
#include <map>

#include "SceneAssetData.h"
#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"

namespace Platform {

namespace {

// The running engine's assets folder and the files parsed from it: a new engine starts with
// none (set while no engine runs, they are the next engine's).
struct ResourcesState {
    std::filesystem::path root;
    std::map<std::string, SceneAssetPtr> cache;
};

ResourcesState& GetState() { return Service<ResourcesState>(); }

std::string Quote(std::string_view text) {
    // The replace handler matters: with the default one, dump throws on invalid UTF-8, and this
    // text is mostly needed while an error is being reported.
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string KindName(const ReferenceKind& kind) {
    // A null type stands for a reference that accepts any component.
    return kind.type ? ComponentRegistry::DescribeClass(*kind.type) : "component";
}

ContentError PlainError(std::string file, std::string message) {
    ContentError e;
    e.file = std::move(file);
    e.message = std::move(message);
    return e;
}

} // namespace

namespace ResourceCache {
SceneAssetPtr Find(const std::string& path) {
    auto& cache = GetState().cache;
    auto it = cache.find(path);
    // Null means "not cached", and Loader::Load then reads the file.
    return it == cache.end() ? nullptr : it->second;
}
void Store(const std::string& path, SceneAssetPtr asset) { GetState().cache[path] = std::move(asset); }
} // namespace ResourceCache

// Joins just the parts that are filled in. File "A.json", object "Tank", id 5 and field "speed"
// give: A.json: object "Tank" (id 5): field "speed": followed by the message. An object without a
// name still shows its id.
std::string ContentError::ToString() const {
    std::string text = file.empty() ? "(no file)" : file;
    if (!object.empty() || objectId) {
        text += ": object";
        if (!object.empty()) text += " " + Quote(object);
        if (objectId) text += " (id " + std::to_string(*objectId) + ")";
    }
    if (!component.empty()) text += ": component " + Quote(component);
    if (!field.empty()) text += ": field " + Quote(field);
    return text + ": " + message;
}

SceneAsset::SceneAsset(std::unique_ptr<SceneAssetData> data) : _data(std::move(data)) {}
SceneAsset::~SceneAsset() = default;
const std::string& SceneAsset::Path() const { return _data->path; }
size_t SceneAsset::ObjectCount() const { return _data->nodes.size(); }
size_t SceneAsset::RootCount() const { return _data->roots.size(); }
const std::string& SceneAsset::RootName(size_t index) const {
    // Roots hold indices into nodes. An index past the last root throws std::out_of_range from
    // at().
    return _data->nodes[static_cast<size_t>(_data->roots.at(index))].name;
}

void Resources::SetRoot(std::filesystem::path root) {
    // Each session of a long-running program sets the same folder again; its parsed files stay.
    if (root == GetState().root) return;
    // Cached assets are keyed by path relative to the root, so entries of the old folder would
    // otherwise answer for files of the new one.
    GetState().root = std::move(root);
    ClearCache();
}

const std::filesystem::path& Resources::Root() {
    // Gives the returned reference something lasting to bind to when there is no state; callers
    // test the result with empty().
    static const std::filesystem::path none;
    const ResourcesState* state = FindService<ResourcesState>();
    return state ? state->root : none;
}

void Resources::ClearCache() {
    if (ResourcesState* state = FindService<ResourcesState>()) state->cache.clear();
}

// Returns the reason a path is refused, or nullopt when it is fine, so a result that tests true
// means a bad path.
std::optional<std::string> Resources::CheckPath(std::string_view path) {
    const std::string quoted = "resource path " + Quote(path);
    if (path.empty()) return "empty resource path";
    if (path.find('\\') != std::string_view::npos) return quoted + ": use '/' between folders, not backslashes";
    if (path.find('\0') != std::string_view::npos) return quoted + ": contains a NUL character";
    if (path.front() == '/') return quoted + ": must be relative to the assets folder";
    size_t start = 0;
    // The bound is <= so that a trailing slash is caught: for "Scenes/" the second round starts at
    // 7, equal to the size, and finds an empty segment. For "Scenes/Main" start goes 0, 7, 12 and
    // the loop ends.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        if (segment.empty()) return quoted + ": has an empty folder name";
        // ".." would climb towards folders above the root, and "." would give one file a second
        // spelling and so a second cache entry.
        if (segment == "." || segment == "..") return quoted + ": \"" + std::string(segment) + "\" is not allowed";
        start = end + 1;
    }
    // FileOf appends the extension itself, so "Main.json" would look for "Main.json.json".
    if (path.size() >= 5 && path.substr(path.size() - 5) == ".json") return quoted + ": leave out the \".json\" extension";
    return std::nullopt;
}

std::filesystem::path Resources::FileOf(std::string_view path) { return Root() / (std::string(path) + ".json"); }

bool Resources::Exists(std::string_view path) {
    // A malformed path or an unset root counts as "does not exist"; the reason is not reported
    // here.
    if (CheckPath(path) || Root().empty()) return false;
    std::error_code ec;
    if (std::filesystem::is_regular_file(FileOf(path), ec)) return true;
    // Resources other than scene files keep their own extension ("Fonts/Title.ttf").
    const std::string_view last = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    // Looks for the dot in the last segment alone, so "v1.2/Tank" does not qualify by its folder
    // name. The error_code overload keeps file system errors from throwing.
    return last.find('.') != std::string_view::npos && std::filesystem::is_regular_file(Root() / std::string(path), ec);
}

// Hands the error back after logging it, so a caller can log and return in one statement.
ContentError Resources::Logged(ContentError error) {
    EngineLog::Error(error.ToString());
    return error;
}

ContentResult<SceneAssetPtr> Resources::Load(std::string_view path) {
    auto result = SceneFile::Load(std::string(path), true);
    if (!result) return Logged(result.Error());
    return result;
}

ContentResult<void> Resources::Validate(std::string_view path) {
    // False bypasses the cache both ways: the files on disk are checked afresh and cached assets
    // stay as they are. The error is returned without being logged.
    auto result = SceneFile::Load(std::string(path), false);
    if (!result) return result.Error();
    return {};
}

// Answers from the parsed data, before an object is built. Nullopt means the asset has one root
// and that root carries a fitting component.
std::optional<ContentError> Resources::CheckRootCarries(const SceneAsset& asset, const ReferenceKind& kind) {
    const SceneAssetData& data = asset.Data();
    if (data.roots.size() != 1)
        return PlainError(data.path + ".json", "a template has exactly one root object; this file has " +
                                                   std::to_string(data.roots.size()));
    const NodeProto& root = data.nodes[static_cast<size_t>(data.roots[0])];
    for (const ComponentProto& c : root.components)
        if (c.type->Is(kind)) return std::nullopt;
    ContentError e = PlainError(data.path + ".json", "the root object carries no component " + KindName(kind));
    e.object = root.name;
    return e;
}

ContentError Resources::DiscardWithoutComponent(GameObject* root, const SceneAsset& asset, const ReferenceKind& kind) {
    ContentError e = PlainError(asset.Path() + ".json", "the root object carries no component " + KindName(kind));
    // The name is taken before Destroy, while the object is certainly still there.
    e.object = root->Name();
    root->GetScene().Destroy(root);
    return e;
}

ContentResult<GameObject*> Resources::Instantiate(const SceneAssetPtr& asset, Transform* parent) {
    if (!asset) return Logged(PlainError("", "cannot instantiate: no asset (did its Load fail?)"));
    if (asset->RootCount() != 1)
        return Logged(PlainError(asset->Path() + ".json",
                                 "a template has exactly one root object; this file has " +
                                     std::to_string(asset->RootCount()) + " (LoadSceneFile builds them all)"));
    auto made = SceneFile::Build(*asset, parent);
    if (!made) return Logged(made.Error());
    // The root count was checked above and Build returns one object per root, so front() exists.
    return made.Value().front();
}

// Accepts any number of roots; a file with an empty object list succeeds with an empty vector.
ContentResult<std::vector<GameObject*>> Resources::InstantiateAll(const SceneAssetPtr& asset, Transform* parent) {
    if (!asset) return Logged(PlainError("", "cannot instantiate: no asset (did its Load fail?)"));
    auto made = SceneFile::Build(*asset, parent);
    if (!made) return Logged(made.Error());
    return made;
}

ContentResult<std::vector<GameObject*>> Resources::LoadSceneFile(std::string_view path, Transform* parent) {
    auto asset = Load(path);
    // Load has already logged this error, so it is passed on without logging it twice.
    if (!asset) return asset.Error();
    return InstantiateAll(asset.Value(), parent);
}

ContentResult<std::string> Resources::Serialize(const std::vector<GameObject*>& roots, std::string_view file) {
    return SceneFile::Write(roots, std::string(file));
}

ContentResult<void> Resources::Save(const std::vector<GameObject*>& roots, std::string_view path) {
    const std::string file = std::string(path) + ".json";
    // Names the bare path, since a refused path may already end in ".json" and would show the
    // extension twice.
    if (auto why = CheckPath(path)) return Logged(PlainError(std::string(path), *why));
    if (Root().empty()) return Logged(PlainError(file, "no assets folder is set (Resources::SetRoot)"));
    // Serialized in full before the disk is touched, so objects that cannot be written leave the
    // old file alone.
    auto text = SceneFile::Write(roots, file);
    if (!text) return Logged(text.Error());

    // Written beside the target and renamed over it: a crash leaves the old file or the new one.
    namespace fs = std::filesystem;
    const fs::path target = FileOf(path);
    fs::path temporary = target;
    // Appends to the whole name, giving "Main.json.tmp" in the same folder, which keeps the rename
    // within one file system.
    temporary += ".tmp";
    std::error_code ec;
    // A failure here is not examined: without the folder the stream below cannot open, and that is
    // reported.
    fs::create_directories(target.parent_path(), ec);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text.Value();
        // Pushes buffered bytes out before the test, so that a full disk shows up in the stream
        // state. The block then closes the file before the rename, which Windows requires.
        out.flush();
        if (!out) {
            fs::remove(temporary, ec);
            return Logged(PlainError(file, "cannot write the file"));
        }
    }
    fs::rename(temporary, target, ec);
    if (ec) {
        fs::remove(temporary, ec);
        return Logged(PlainError(file, "cannot write the file: " + ec.message()));
    }
    // The whole cache goes, not just this path: other cached files may hold an expanded copy of
    // the saved one as a template.
    ClearCache();
    return {};
}

ContentResult<SceneAssetPtr> TemplateRef::Load() const {
    // An empty path is how a null reference is stored. This error is not logged, unlike those from
    // Resources::Load.
    if (path.empty()) return PlainError("", "the template reference is empty");
    return Resources::Load(path);
}

namespace {
constexpr const char* kResourceShape = "a resource {\"resource\": \"Folder/Name\"}";

bool ReadResourcePath(const nlohmann::json& in, std::string& path, ReadContext& ctx) {
    if (in.is_null()) {
        path.clear();
        return true;
    }
    // The size test refuses extra keys beside "resource".
    if (!in.is_object() || in.size() != 1 || !in.contains("resource") || !in["resource"].is_string())
        return ctx.Expected(kResourceShape, in);
    std::string value = in["resource"].get<std::string>();
    if (!ctx.CheckResource(value)) return false;
    // Assigned only after the check has passed, so a failed read leaves the previous path in
    // place.
    path = std::move(value);
    return true;
}

void WriteResourcePath(const std::string& path, nlohmann::json& out) {
    // Mirrors ReadResourcePath, which turns null back into an empty path.
    if (path.empty()) out = nullptr;
    else out = nlohmann::json{{"resource", path}};
}
} // namespace

bool FieldCodec<ResourcePath>::Read(const nlohmann::json& in, ResourcePath& value, ReadContext& ctx) {
    return ReadResourcePath(in, value.path, ctx);
}
bool FieldCodec<ResourcePath>::Write(const ResourcePath& value, nlohmann::json& out, WriteContext&) {
    WriteResourcePath(value.path, out);
    return true;
}
bool FieldCodec<TemplateRef>::Read(const nlohmann::json& in, TemplateRef& value, ReadContext& ctx) {
    return ReadResourcePath(in, value.path, ctx);
}
bool FieldCodec<TemplateRef>::Write(const TemplateRef& value, nlohmann::json& out, WriteContext&) {
    WriteResourcePath(value.path, out);
    return true;
}

} // namespace Platform
