// Reading scene and template files: parse, check every key and value, expand templates, and
// build game objects from the result.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include "JsonText.h"
#include "SceneAssetData.h"
#include "platform/core/Engine.h"
#include "platform/core/FieldCodec.h"

namespace Platform {

namespace SceneFile {

using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// "name" (id 7) or "name" (id [5, 2]).
std::string DescribeObject(const std::string& name, const std::string& id) {
    // Dumping as JSON adds the quotes and escapes control characters. The replace handler stands
    // in for bytes that are not UTF-8, where the default handler would throw in the middle of
    // building an error message.
    return json(name).dump(-1, ' ', false, json::error_handler_t::replace) + " (id " + id + ")";
}

std::string Quote(std::string_view text) {
    return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Writes a path the way a file may spell it: {7} becomes 7 and {5, 2} becomes [5, 2].
std::string IdPathText(const std::vector<int64_t>& path) {
    if (path.size() == 1) return std::to_string(path[0]);
    std::string text = "[";
    for (size_t i = 0; i < path.size(); ++i) text += (i ? ", " : "") + std::to_string(path[i]);
    return text + "]";
}

std::string KindName(const ReferenceKind& kind) {
    // A null type means the reference accepts any component.
    return kind.type ? ComponentRegistry::DescribeClass(*kind.type) : "component";
}

// An id, or a list of ids leading into template instances: [5, 2] is object 2 of the template
// that object 5 instantiates.
bool ReadIdPath(const json& in, std::vector<int64_t>& path, ReadContext& ctx) {
    path.clear();
    // Numbers of every sort go to ctx.Read, which decides whether the value fits an int64_t and
    // words the error if not.
    if (in.is_number()) {
        int64_t id = 0;
        if (!ctx.Read(in, id)) return false;
        path.push_back(id);
        return true;
    }
    // An empty list falls through to the error below. So a successful read yields at least one id,
    // which ResolveIdPath and the uses of parent[0] depend on.
    if (in.is_array() && !in.empty()) {
        for (size_t i = 0; i < in.size(); ++i) {
            auto segment = ctx.Index(i);
            int64_t id = 0;
            if (!ctx.Read(in[i], id)) return false;
            path.push_back(id);
        }
        return true;
    }
    return ctx.Expected("an object id or a list of ids", in);
}

// Follows an id path from a scope to a node; false with the reason.
bool ResolveIdPath(const SceneAssetData& data, int scope, const std::vector<int64_t>& path, int& node, std::string& error) {
    // The path must not be empty, or entry would still be null at the end. For [5, 2] in scope 0,
    // id 5 is looked up first; if its inner scope is 3, id 2 is then looked up in scope 3 and its
    // node is the result.
    const ScopeEntry* entry = nullptr;
    for (size_t i = 0; i < path.size(); ++i) {
        const IdScope& s = data.scopes[static_cast<size_t>(scope)];
        auto it = s.ids.find(path[i]);
        if (it == s.ids.end()) {
            // A first id missing from scope 0 was written against the file itself; in the other
            // cases the lookup took place in a template's scope, so the message names that
            // template.
            error = "no object with id " + std::to_string(path[i]) +
                    (i == 0 && scope == 0 ? " in this file" : " in template " + Quote(s.path));
            return false;
        }
        entry = &it->second;
        // Just the ids before the last must be template instances, because they are stepped into.
        // A path may end on an instance, and then means the root object of that instance.
        if (i + 1 < path.size()) {
            if (entry->inner < 0) {
                error = "object " + std::to_string(path[i]) + " is not an instance of a template";
                return false;
            }
            scope = entry->inner;
        }
    }
    node = entry->node;
    return true;
}

// Reads plain values (transforms, flags) where no reference can occur.
class PlainReadContext final : public ReadContext {
public:
    bool ReadReference(const json&, const ReferenceKind&, Object*&) override { return Fail("no reference is allowed here"); }
    // Transforms, flags and ids hold no resource paths, so there is nothing to look up.
    bool CheckResource(const std::string&) override { return true; }
};

// Reads field values of one file scope: checks them (made == null) or sets them on built objects.
class SceneReadContext final : public ReadContext {
public:
    // The scope selects whose ids the references are read against. The made vectors run parallel
    // to data.nodes and to each node's components; they are passed together or both left null. The
    // context keeps a reference to data and must not outlive it.
    SceneReadContext(const SceneAssetData& data, int scope, const std::vector<GameObject*>* made,
                     const std::vector<std::vector<Component*>>* madeComponents)
        : _data(data), _scope(scope), _made(made), _madeComponents(madeComponents) {}

    // Judges a reference by the parsed nodes, not by built objects, so checking and building apply
    // the same rules. While checking, a valid reference succeeds with target left null.
    bool ReadReference(const json& in, const ReferenceKind& kind, Object*& target) override {
        target = nullptr;
        if (!in.is_object()) return Expected("a reference {\"ref\": id}", in);
        // Unknown keys are looked for before a missing "ref", so a misspelt key is named as such.
        for (const auto& [key, value] : in.items()) {
            if (key != "ref" && key != "component") {
                auto segment = Key(key);
                return Fail("unknown key in a reference (known: \"component\", \"ref\")");
            }
        }
        if (!in.contains("ref")) return Fail("a reference needs \"ref\": the id of an object of this file");
        std::vector<int64_t> path;
        int node = -1;
        {
            auto segment = Key("ref");
            if (!ReadIdPath(in["ref"], path, *this)) return false;
        }
        if (std::string error; !ResolveIdPath(_data, _scope, path, node, error)) return Fail(error);
        const NodeProto& n = _data.nodes[static_cast<size_t>(node)];
        const std::string who = "object " + DescribeObject(n.name, IdPathText(path));
        std::optional<std::string> named;
        if (in.contains("component")) {
            auto segment = Key("component");
            const json& c = in["component"];
            if (!c.is_string()) return Expected("a component type name", c);
            named = c.get<std::string>();
        }
        // Game objects and transforms are settled here because neither appears in a node's
        // component list; ReadComponents refuses "Transform" as a component.
        switch (kind.target) {
        case ReferenceKind::Target::GameObject:
            if (named) return Fail("a reference to a game object names no component");
            if (_made) target = (*_made)[static_cast<size_t>(node)];
            return true;
        case ReferenceKind::Target::Transform:
            if (named && *named != "Transform") return Fail("a reference to a transform names no other component");
            if (_made) target = &(*_made)[static_cast<size_t>(node)]->GetTransform();
            return true;
        case ReferenceKind::Target::Component:
            break;
        }
        int index = -1;
        // With a name, the component of exactly that type is taken and must also suit the field.
        // Without one, the first component in list order that suits the field wins.
        if (named) {
            const ComponentType* type = ComponentRegistry::Find(*named);
            if (!type) return Fail("unknown component type " + Quote(*named));
            // The test on index ends the loop at the first match.
            for (size_t k = 0; k < n.components.size() && index < 0; ++k)
                if (n.components[k].type == type) index = static_cast<int>(k);
            if (index < 0) return Fail(who + " has no component " + Quote(*named));
            if (!type->Is(kind)) return Fail("component " + Quote(*named) + " is not a " + KindName(kind));
        } else {
            for (size_t k = 0; k < n.components.size() && index < 0; ++k)
                if (n.components[k].type->Is(kind)) index = static_cast<int>(k);
            if (index < 0) return Fail(who + " has no component of type " + KindName(kind));
        }
        // The index found in the parsed components also fits the built ones, since Build creates
        // one component per entry in the same order.
        if (_madeComponents) target = (*_madeComponents)[static_cast<size_t>(node)][static_cast<size_t>(index)];
        return true;
    }

    bool CheckResource(const std::string& path) override {
        // Paths were checked when the file was loaded, so building does not go back to the disk
        // for them.
        if (_made) return true;
        if (auto why = Resources::CheckPath(path)) return Fail(*why);
        if (!Resources::Exists(path)) return Fail("missing resource " + Quote(path));
        return true;
    }

private:
    const SceneAssetData& _data;
    int _scope;
    const std::vector<GameObject*>* _made;
    const std::vector<std::vector<Component*>>* _madeComponents;
};

bool ReadFile(const fs::path& file, std::string& text, std::string& error) {
    // The error_code overloads turn file system errors into messages instead of exceptions.
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (!fs::exists(status)) {
        error = "no such file";
        return false;
    }
    if (!fs::is_regular_file(status)) {
        error = "cannot read the file: it is not a regular file";
        return false;
    }
    const uintmax_t size = fs::file_size(file, ec);
    if (ec) {
        error = "cannot read the file: " + ec.message();
        return false;
    }
    // Tested before the buffer is allocated, so an oversized file costs no memory.
    if (size > kMaxFileBytes) {
        error = "the file has " + std::to_string(size) + " bytes; files over 16 MiB are refused";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = std::string("cannot open the file: ") + std::strerror(errno);
        return false;
    }
    text.assign(static_cast<size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(size));
    // A short read, for example when the file shrank after its size was taken, is an error. An
    // empty file passes with empty text and is left for the JSON parser to judge.
    if (static_cast<uintmax_t>(in.gcount()) != size) {
        error = "cannot read the file";
        return false;
    }
    return true;
}

// Declared ahead because the two classes call each other: FileBuilder asks the Loader for
// templates, and Loader runs a FileBuilder for each file it reads.
class Loader;

// Where a problem is, inside the file being read.
struct Where {
    // Members left empty are omitted from the printed error; the note is added to the message in
    // parentheses.
    std::string object;
    std::optional<int64_t> id;
    std::string component;
    std::string note; // e.g. which template object an override addresses
};

// One entry of "objects" after its keys, id and parent have been read, but before a node exists
// for it.
struct RawObject {
    size_t index = 0;
    int64_t id = 0;
    std::string name;
    bool hasName = false;
    std::vector<int64_t> parent; // empty: a root of the file
    std::string templatePath;    // empty: a plain object
    // Points into the JSON tree that is a local of FileBuilder::Build, so it is valid only while
    // that call runs.
    const json* entry = nullptr;
    Where where;
};

// A field value still to be checked. It is addressed by indices because the node, component and
// layer vectors keep growing while the file is read, which would invalidate pointers.
struct PendingCheck {
    int node;
    size_t component;
    size_t layer;
    Where where;
};

// Turns one file into a SceneAsset in four passes: parse the entries, check the parents, create
// the nodes with templates expanded, then check the field values. A pass that fails leaves its
// reason in _error and returns false. A builder serves one Build, which moves _data out at the
// end.
class FileBuilder {
public:
    FileBuilder(Loader& loader, std::string path) : _loader(loader), _path(std::move(path)) {
        _data = std::make_unique<SceneAssetData>();
        _data->path = _path;
        // Scope 0 must exist before objects register their ids in it; scopes of templates are
        // appended behind it.
        _data->scopes.push_back({_path, {}});
    }

    ContentResult<SceneAssetPtr> Build();

private:
    // Records the error and returns false, so callers can write "return Fail(...)". Build
    // dereferences _error after a failed pass, so a new failure path has to set it, through here
    // or directly as CreateInstance does.
    bool Fail(const Where& w, std::string field, std::string message) {
        ContentError e;
        e.file = _path + ".json";
        e.object = w.object;
        e.objectId = w.id;
        e.component = w.component;
        e.field = std::move(field);
        e.message = std::move(message);
        if (!w.note.empty()) e.message += " (" + w.note + ")";
        _error = std::move(e);
        return false;
    }
    bool FailFrom(const Where& w, const ReadContext& ctx) { return Fail(w, ctx.FailedPath(), ctx.Message()); }

    bool ParseObjects(const json& root);
    bool ParseObject(size_t index, const json& entry);
    bool CheckParents();
    bool CreateNodes();
    bool CreatePlain(const RawObject& raw, int parentNode);
    bool CreateInstance(const RawObject& raw, int parentNode);
    bool ApplyOverride(const RawObject& raw, const SceneAssetData& tpl, int scopeOffset, int nodeOffset,
                       size_t index, const json& entry);
    bool ApplyProperties(NodeProto& node, const json& entry, const Where& w, const std::string& prefix, bool allowName);
    bool ReadComponents(int nodeIndex, const json& list, const Where& w, const std::string& prefix, bool isOverride);
    int AddNode(NodeProto node);
    bool CheckLayers();

    Loader& _loader;
    std::string _path;
    // Holds nodes and scopes as they grow. Indices into them stay valid, while references last
    // only until the next push_back.
    std::unique_ptr<SceneAssetData> _data;
    std::vector<RawObject> _raw;
    std::map<int64_t, size_t> _rawById;
    std::vector<PendingCheck> _pending;
    std::optional<ContentError> _error;
};

// Lives for one SceneFile::Load call and is shared by the builders of the file and its templates,
// which is how they see a common stack and, without the cache, a common set of finished files.
class Loader {
public:
    explicit Loader(bool useCache) : _useCache(useCache) {}

    ContentResult<SceneAssetPtr> Load(const std::string& path) {
        if (_useCache) {
            // Reached for templates too, so a template used by many objects is parsed once in
            // either mode.
            if (SceneAssetPtr cached = ResourceCache::Find(path)) return cached;
        } else if (auto it = _fresh.find(path); it != _fresh.end()) {
            return it->second;
        }
        // Pushed before the build, so that a template which leads back to this file finds it on
        // the stack.
        _stack.push_back(path);
        auto result = FileBuilder(*this, path).Build();
        _stack.pop_back();
        // Failed files are not kept, so a later load reads them again.
        if (result) {
            if (_useCache) ResourceCache::Store(path, result.Value());
            else _fresh.emplace(path, result.Value());
        }
        return result;
    }

    // "Templates/A → Templates/B → Templates/A" when loading `path` would close a cycle.
    std::optional<std::string> CycleThrough(const std::string& path) const {
        // The text starts at the repeated file, not at the outermost one: with Scenes/Main,
        // Templates/A and Templates/B on the stack, asking for Templates/A lists A, B, A and
        // leaves out Main.
        auto it = std::find(_stack.begin(), _stack.end(), path);
        if (it == _stack.end()) return std::nullopt;
        std::string text;
        for (; it != _stack.end(); ++it) text += *it + " \u2192 ";
        return text + path;
    }
    // Counts the file being read as well, so it is 1 while the outermost file is built.
    size_t Nesting() const { return _stack.size(); }

private:
    bool _useCache;
    std::vector<std::string> _stack; // files being read, outermost first
    std::map<std::string, SceneAssetPtr> _fresh;
};

ContentResult<SceneAssetPtr> FileBuilder::Build() {
    std::string text, problem;
    if (!ReadFile(Resources::FileOf(_path), text, problem)) {
        // An empty Where makes the error name just the file.
        Fail({}, "", problem);
        return *_error;
    }
    json root;
    if (!JsonText::Parse(text, root, problem)) {
        Fail({}, "", problem);
        return *_error;
    }
    // The order matters. CheckParents needs the ids that ParseObjects collects, CreateNodes relies
    // on parents without cycles, and CheckLayers needs all nodes in place for references to
    // resolve.
    if (!ParseObjects(root) || !CheckParents() || !CreateNodes() || !CheckLayers()) return *_error;
    // Collected at the end in node order, which is also the order of the root objects in the file.
    // An instance without a parent counts through its template's root node.
    for (size_t i = 0; i < _data->nodes.size(); ++i)
        if (_data->nodes[i].parent < 0) _data->roots.push_back(static_cast<int>(i));
    return SceneAssetPtr(std::make_shared<const SceneAsset>(std::move(_data)));
}

bool FileBuilder::ParseObjects(const json& root) {
    if (!root.is_object()) return Fail({}, "", "expected an object {\"objects\": [...]}, got " + ReadContext::Describe(root));
    for (const auto& [key, value] : root.items())
        if (key != "objects") return Fail({}, key, "unknown key (a file holds only \"objects\")");
    if (!root.contains("objects")) return Fail({}, "objects", "missing: a file holds a list of objects");
    const json& objects = root["objects"];
    if (!objects.is_array()) return Fail({}, "objects", "expected an array, got " + ReadContext::Describe(objects));
    // Limits the entries of the file itself; CreatePlain and CreateInstance apply the same limit
    // again to the total with templates expanded.
    if (objects.size() > kMaxObjects)
        return Fail({}, "objects", "more than " + std::to_string(kMaxObjects) + " objects in one file");
    for (size_t i = 0; i < objects.size(); ++i)
        if (!ParseObject(i, objects[i])) return false;
    return true;
}

bool FileBuilder::ParseObject(size_t index, const json& entry) {
    // Locates an object that cannot be named yet, as in "objects[3]".
    const std::string slot = "objects[" + std::to_string(index) + "]";
    if (!entry.is_object()) return Fail({}, slot, "expected an object, got " + ReadContext::Describe(entry));
    RawObject raw;
    raw.index = index;
    raw.entry = &entry;
    // The name is read before the other keys so that later errors can mention it. A name that is
    // not a string is passed over here and refused further down.
    if (auto it = entry.find("name"); it != entry.end() && it->is_string()) {
        raw.name = it->get<std::string>();
        raw.hasName = true;
        raw.where.object = raw.name;
    }
    const bool isInstance = entry.contains("template");
    if (auto it = entry.find("id"); it == entry.end()) {
        // Without a name to show, the field carries the position instead, as in "objects[3].id".
        return Fail(raw.where, raw.where.object.empty() ? slot + ".id" : "id",
                    "missing: every object needs an integer id, unique in its file");
    } else {
        PlainReadContext ctx;
        if (!ctx.Read(*it, raw.id)) return Fail(raw.where, "id", ctx.Message());
        raw.where.id = raw.id;
    }
    // Ids are unique per file, not across templates: an expanded template keeps its ids in a scope
    // of its own.
    if (auto other = _rawById.find(raw.id); other != _rawById.end())
        return Fail(raw.where, "id",
                    "id " + std::to_string(raw.id) + " is already used by object " + Quote(_raw[other->second].name));

    static const std::set<std::string> plainKeys = {"active", "components", "id", "layer", "name", "parent", "tag", "transform"};
    static const std::set<std::string> instanceKeys = {"active", "id", "layer", "name", "overrides", "parent", "tag", "template", "transform"};
    for (const auto& [key, value] : entry.items()) {
        // These two mix-ups get their own advice before the general test, which would merely call
        // the key unknown.
        if (isInstance && key == "components")
            return Fail(raw.where, key, "an instance of a template changes its components through \"overrides\"");
        if (!isInstance && key == "overrides") return Fail(raw.where, key, "only an instance of a template has overrides");
        const auto& known = isInstance ? instanceKeys : plainKeys;
        if (!known.count(key)) {
            std::string list;
            for (const auto& k : known) list += (list.empty() ? "\"" : ", \"") + k + "\"";
            return Fail(raw.where, key, "unknown key (known: " + list + ")");
        }
    }
    if (auto it = entry.find("name"); it != entry.end() && !it->is_string())
        return Fail(raw.where, "name", "expected a string, got " + ReadContext::Describe(*it));
    // An instance may leave out its name and then keeps the name of the template's root.
    if (!isInstance && !raw.hasName) return Fail(raw.where, "name", "missing: every object needs a name");
    if (auto it = entry.find("parent"); it != entry.end()) {
        PlainReadContext ctx;
        auto segment = ctx.Key("parent");
        if (!ReadIdPath(*it, raw.parent, ctx)) return FailFrom(raw.where, ctx);
    }
    if (isInstance) {
        const json& t = entry["template"];
        if (!t.is_string()) return Fail(raw.where, "template", "expected a resource path, got " + ReadContext::Describe(t));
        raw.templatePath = t.get<std::string>();
        if (raw.templatePath.empty()) return Fail(raw.where, "template", "expected a resource path, got \"\"");
    }
    // The size before push_back is the index this object is about to get. The id is also used
    // before raw is moved from.
    _rawById.emplace(raw.id, _raw.size());
    _raw.push_back(std::move(raw));
    return true;
}

// Looks only at the first id of a parent path, which is always an object of this file. For [5, 2],
// object 2 comes into being with instance 5, so depending on 5 is what counts for order and
// cycles. The rest of the path is resolved in CreateNodes.
bool FileBuilder::CheckParents() {
    for (const RawObject& raw : _raw) {
        if (raw.parent.empty()) continue;
        auto it = _rawById.find(raw.parent[0]);
        if (it == _rawById.end())
            return Fail(raw.where, "parent", "no object with id " + std::to_string(raw.parent[0]) + " in this file");
        // A longer path has to enter a template, so its first object must be an instance.
        if (raw.parent.size() > 1 && _raw[it->second].templatePath.empty())
            return Fail(raw.where, "parent",
                        "object " + std::to_string(raw.parent[0]) + " is not an instance of a template; " +
                            IdPathText(raw.parent) + " names an object inside one");
    }
    // Walk up from each object; meeting an object of the same walk again closes a cycle.
    std::vector<int> state(_raw.size(), 0); // 0 unseen, 1 on the current walk, 2 reaches a root
    for (size_t start = 0; start < _raw.size(); ++start) {
        std::vector<size_t> walk;
        size_t at = start;
        // Stops at an object already seen. Those marked 2 are known to reach a root, so no object
        // is walked twice over the whole loop.
        while (state[at] == 0) {
            state[at] = 1;
            walk.push_back(at);
            // A root ends the walk while still marked 1; the test below tells it from a cycle by
            // its empty parent.
            if (_raw[at].parent.empty()) break;
            // at() finds the id because the loop above has confirmed that each parent's first id
            // exists.
            at = _rawById.at(_raw[at].parent[0]);
        }
        if (state[at] == 1 && !_raw[at].parent.empty()) {
            // Leaves out the objects that merely lead into the cycle. If 1 is under 2, 2 under 3
            // and 3 under 2, the walk is 1, 2, 3 and stops at 2, and the message reads 2, 3, 2.
            auto first = std::find(walk.begin(), walk.end(), at);
            std::string cycle;
            for (auto i = first; i != walk.end(); ++i) cycle += std::to_string(_raw[*i].id) + " \u2192 ";
            cycle += std::to_string(_raw[at].id);
            return Fail(_raw[at].where, "parent", "parent cycle: " + cycle);
        }
        for (size_t i : walk) state[i] = 2;
    }
    return true;
}

bool FileBuilder::CreateNodes() {
    // Depth first from the roots, children in file order, so that parents come first and
    // siblings keep the order of the file.
    std::map<int64_t, std::vector<size_t>> children;
    // Objects in a parent cycle would be reachable from no root and silently dropped here, which
    // is why CheckParents must run first.
    std::vector<size_t> roots;
    for (size_t i = 0; i < _raw.size(); ++i) {
        if (_raw[i].parent.empty()) roots.push_back(i);
        else children[_raw[i].parent[0]].push_back(i);
    }
    // Pushed in reverse because the stack is taken from the back: roots 0 and 4 go in as 4, 0 and
    // come out as 0, 4.
    std::vector<size_t> stack(roots.rbegin(), roots.rend());
    while (!stack.empty()) {
        const RawObject& raw = _raw[stack.back()];
        stack.pop_back();
        int parentNode = -1;
        if (!raw.parent.empty()) {
            std::string error;
            // Resolvable by now, since an object is pushed only after its parent was created and
            // registered in scope 0. An id inside a template can still be missing, and that is
            // reported here.
            if (!ResolveIdPath(*_data, 0, raw.parent, parentNode, error)) return Fail(raw.where, "parent", error);
        }
        if (raw.templatePath.empty() ? !CreatePlain(raw, parentNode) : !CreateInstance(raw, parentNode)) return false;
        // Pushed once the parent exists, again in reverse, so the first child and its whole
        // subtree are created before the second child.
        if (auto it = children.find(raw.id); it != children.end())
            for (auto c = it->second.rbegin(); c != it->second.rend(); ++c) stack.push_back(*c);
    }
    return true;
}

// The parent must already be in the list, as its depth is read here. A root has depth 0.
int FileBuilder::AddNode(NodeProto node) {
    node.depth = node.parent < 0 ? 0 : _data->nodes[static_cast<size_t>(node.parent)].depth + 1;
    _data->nodes.push_back(std::move(node));
    return static_cast<int>(_data->nodes.size() - 1);
}

bool FileBuilder::CreatePlain(const RawObject& raw, int parentNode) {
    if (_data->nodes.size() >= kMaxObjects)
        return Fail(raw.where, "", "more than " + std::to_string(kMaxObjects) + " objects with the templates expanded");
    NodeProto node;
    node.name = raw.name;
    node.parent = parentNode;
    // Depths run from 0 to 255: a parent at depth 255 would put this object at 256, which is
    // refused.
    if (parentNode >= 0 && _data->nodes[static_cast<size_t>(parentNode)].depth + 1 >= kMaxHierarchyDepth)
        return Fail(raw.where, "parent", "the hierarchy is deeper than " + std::to_string(kMaxHierarchyDepth) + " levels");
    // The name was already taken from raw, so ApplyProperties is told not to read it.
    if (!ApplyProperties(node, *raw.entry, raw.where, "", false)) return false;
    // Added before its components are read, because ReadComponents and the pending checks address
    // the node by index.
    const int index = AddNode(std::move(node));
    // The inner scope of -1 marks a plain object, so an id path cannot lead through it.
    _data->scopes[0].ids[raw.id] = {index, -1};
    if (auto it = raw.entry->find("components"); it != raw.entry->end())
        return ReadComponents(index, *it, raw.where, "", false);
    return true;
}

// Copies the finished template into this file's data, shifting its indices, and then lays the
// instance's own keys and overrides on top. The template asset itself may be cached and shared, so
// it is not changed.
bool FileBuilder::CreateInstance(const RawObject& raw, int parentNode) {
    const std::string& path = raw.templatePath;
    if (auto why = Resources::CheckPath(path)) return Fail(raw.where, "template", *why);
    if (!Resources::Exists(path))
        return Fail(raw.where, "template", "missing resource " + Quote(path) + " (no file " + path + ".json)");
    // Has to come before Load, which would otherwise start reading a file that is still being read
    // and recurse without end.
    if (auto cycle = _loader.CycleThrough(path)) return Fail(raw.where, "template", "template cycle: " + *cycle);
    if (_loader.Nesting() >= kMaxTemplateNesting)
        return Fail(raw.where, "template", "templates nested deeper than " + std::to_string(kMaxTemplateNesting) + " levels");
    // May run another FileBuilder on the same Loader. The result also keeps the template alive
    // while tpl refers to its data.
    auto loaded = _loader.Load(path);
    if (!loaded) {
        _error = loaded.Error(); // the template's own problem, naming its file
        return false;
    }
    const SceneAssetData& tpl = loaded.Value()->Data();
    if (tpl.roots.size() != 1)
        return Fail(raw.where, "template",
                    "template " + Quote(path) + " has " + std::to_string(tpl.roots.size()) +
                        " root objects; a template has exactly one");
    // Tested on the sum before copying, so a chain of templates that multiplies objects stops at
    // the limit.
    if (_data->nodes.size() + tpl.nodes.size() > kMaxObjects)
        return Fail(raw.where, "template", "more than " + std::to_string(kMaxObjects) + " objects with the templates expanded");
    // The depth the template's root gets here. Under a parent at depth 2 it is 3, and a template
    // object at depth 1 lands at 4.
    const int baseDepth = parentNode < 0 ? 0 : _data->nodes[static_cast<size_t>(parentNode)].depth + 1;
    for (const NodeProto& n : tpl.nodes)
        if (baseDepth + n.depth >= kMaxHierarchyDepth)
            return Fail(raw.where, "template", "the hierarchy is deeper than " + std::to_string(kMaxHierarchyDepth) + " levels");

    // Both offsets are taken before anything is appended. With 3 nodes and 1 scope present they
    // are 3 and 1, so the template's node 2 becomes node 5 and its scope 0 becomes scope 1.
    const int nodeOffset = static_cast<int>(_data->nodes.size());
    const int scopeOffset = static_cast<int>(_data->scopes.size());
    for (const IdScope& s : tpl.scopes) {
        IdScope copy = s;
        for (auto& [id, e] : copy.ids) {
            e.node += nodeOffset;
            // A negative inner scope means "not an instance" and has to stay negative.
            if (e.inner >= 0) e.inner += scopeOffset;
        }
        _data->scopes.push_back(std::move(copy));
    }
    for (const NodeProto& n : tpl.nodes) {
        NodeProto copy = n;
        // The template's root hangs under the instance's parent, or stays a root; the other
        // objects keep their place within the copy.
        copy.parent = n.parent < 0 ? parentNode : n.parent + nodeOffset;
        copy.depth = baseDepth + n.depth;
        for (ComponentProto& c : copy.components)
            for (FieldLayer& l : c.layers) l.scope += scopeOffset;
        _data->nodes.push_back(std::move(copy));
    }
    const int rootNode = nodeOffset + tpl.roots[0];
    // The instance's id leads to the template's root node, and its inner scope lets [id, 2] reach
    // object 2 of the template.
    _data->scopes[0].ids[raw.id] = {rootNode, scopeOffset};

    // This reference stays valid because no nodes are appended in the rest of the method.
    NodeProto& root = _data->nodes[static_cast<size_t>(rootNode)];
    Where where = raw.where;
    // An unnamed instance is reported under the name of its template's root.
    if (where.object.empty()) where.object = root.name;
    // Keys missing from the instance keep the template's values; the given ones replace them on
    // the root.
    if (!ApplyProperties(root, *raw.entry, where, "", true)) return false;
    if (auto it = raw.entry->find("overrides"); it != raw.entry->end()) {
        if (!it->is_array()) return Fail(where, "overrides", "expected an array, got " + ReadContext::Describe(*it));
        RawObject named = raw;
        named.where = where;
        // Applied in list order, so a later override of the same property wins, and it also sees
        // names changed by earlier ones.
        for (size_t i = 0; i < it->size(); ++i)
            if (!ApplyOverride(named, tpl, scopeOffset, nodeOffset, i, (*it)[i])) return false;
    }
    return true;
}

bool FileBuilder::ApplyOverride(const RawObject& raw, const SceneAssetData& tpl, int scopeOffset, int nodeOffset,
                                size_t index, const json& entry) {
    const std::string prefix = "overrides[" + std::to_string(index) + "]";
    if (!entry.is_object()) return Fail(raw.where, prefix, "expected an object, got " + ReadContext::Describe(entry));
    static const std::set<std::string> keys = {"active", "components", "layer", "name", "tag", "target", "transform"};
    for (const auto& [key, value] : entry.items())
        if (!keys.count(key))
            return Fail(raw.where, prefix + "." + key,
                        "unknown key (known: \"active\", \"components\", \"layer\", \"name\", \"tag\", \"target\", \"transform\")");
    if (!entry.contains("target"))
        return Fail(raw.where, prefix + ".target", "missing: the template object's id, id list or name path");
    const json& target = entry["target"];
    int node = -1;
    std::string targetText;
    if (target.is_string()) {
        // A name path from the template's root: "" is the root, "Turret/Barrel" a grandchild.
        targetText = target.get<std::string>();
        // Starts at the root, whose own name is not part of the path. For "Turret/Barrel" the
        // first round finds the child "Turret" and the second finds "Barrel" below it.
        node = nodeOffset + tpl.roots[0];
        size_t start = 0;
        while (start < targetText.size()) {
            size_t end = targetText.find('/', start);
            if (end == std::string::npos) end = targetText.size();
            const std::string_view name(targetText.data() + start, end - start);
            int found = -1;
            // Children come after their parent, so the search starts behind it. The instance's
            // nodes are the last ones in the list at this point, so it does not run into other
            // objects. Among siblings with equal names the first is taken.
            for (size_t n = static_cast<size_t>(node) + 1; n < _data->nodes.size() && found < 0; ++n)
                if (_data->nodes[n].parent == node && _data->nodes[n].name == name) found = static_cast<int>(n);
            if (found < 0)
                return Fail(raw.where, prefix + ".target",
                            "template " + Quote(tpl.path) + " has no object at " + Quote(targetText));
            node = found;
            start = end + 1;
        }
        targetText = Quote(targetText);
    } else {
        PlainReadContext ctx;
        auto segment = ctx.Key(prefix + ".target");
        std::vector<int64_t> path;
        if (!ReadIdPath(target, path, ctx)) return FailFrom(raw.where, ctx);
        std::string error;
        // Resolved from the template's scope, so the ids are those written in the template file: 3
        // is its object 3, and [3, 8] goes on into the template that object 3 instantiates.
        if (!ResolveIdPath(*_data, scopeOffset, path, node, error)) return Fail(raw.where, prefix + ".target", error);
        targetText = IdPathText(path);
    }
    // The object and id in the error are those of the instance in this file; the note adds which
    // template object was meant.
    Where where = raw.where;
    where.note = "override of template object " + targetText;
    if (!ApplyProperties(_data->nodes[static_cast<size_t>(node)], entry, where, prefix + ".", true)) return false;
    if (auto it = entry.find("components"); it != entry.end())
        return ReadComponents(node, *it, where, prefix + ".", true);
    return true;
}

// Writes only the keys that are present. The same method therefore fills a new node over its
// defaults and lays an override over template values.
bool FileBuilder::ApplyProperties(NodeProto& node, const json& entry, const Where& w, const std::string& prefix,
                                  bool allowName) {
    PlainReadContext ctx;
    auto read = [&](const char* key, auto& value) {
        // A missing key counts as success and leaves the value as it was.
        auto it = entry.find(key);
        if (it == entry.end()) return true;
        auto segment = ctx.Key(prefix + key);
        return ctx.Read(*it, value);
    };
    if (allowName && !read("name", node.name)) return FailFrom(w, ctx);
    if (!read("active", node.active) || !read("tag", node.tag)) return FailFrom(w, ctx);
    if (auto it = entry.find("layer"); it != entry.end()) {
        // Read as 64 bits and tested before narrowing, so a huge number is refused instead of
        // wrapping into the range.
        int64_t layer = 0;
        if (!read("layer", layer) || layer < 0 || layer > 31)
            return Fail(w, prefix + "layer", "expected an integer from 0 to 31, got " + ReadContext::Describe(*it));
        node.layer = static_cast<int>(layer);
    }
    if (auto it = entry.find("transform"); it != entry.end()) {
        if (!it->is_object()) return Fail(w, prefix + "transform", "expected an object, got " + ReadContext::Describe(*it));
        auto segment = ctx.Key(prefix + "transform");
        // The three parts are independent: an override that gives just "position" keeps the
        // template's rotation and scale.
        for (const auto& [key, value] : it->items()) {
            auto inner = ctx.Key(key);
            bool ok;
            if (key == "position") ok = ctx.Read(value, node.position);
            else if (key == "rotation") ok = ctx.Read(value, node.rotation);
            else if (key == "scale") ok = ctx.Read(value, node.scale);
            else ok = ctx.Fail("unknown key (known: \"position\", \"rotation\", \"scale\")");
            if (!ok) return FailFrom(w, ctx);
        }
    }
    return true;
}

// Adds components to a new object, or changes existing ones when isOverride is set. Field values
// are stored unread and queued in _pending, because they may refer to objects that do not exist
// yet.
bool FileBuilder::ReadComponents(int nodeIndex, const json& list, const Where& w, const std::string& prefix, bool isOverride) {
    if (!list.is_array()) return Fail(w, prefix + "components", "expected an array, got " + ReadContext::Describe(list));
    for (size_t i = 0; i < list.size(); ++i) {
        const json& entry = list[i];
        const std::string slot = prefix + "components[" + std::to_string(i) + "]";
        if (!entry.is_object()) return Fail(w, slot, "expected an object, got " + ReadContext::Describe(entry));
        auto typeIt = entry.find("type");
        if (typeIt == entry.end()) return Fail(w, slot + ".type", "missing: the registered component type name");
        if (!typeIt->is_string()) return Fail(w, slot + ".type", "expected a string, got " + ReadContext::Describe(*typeIt));
        Where where = w;
        where.component = typeIt->get<std::string>();
        for (const auto& [key, value] : entry.items())
            if (key != "type" && key != "enabled" && key != "fields")
                return Fail(where, key, "unknown key in a component (known: \"enabled\", \"fields\", \"type\")");
        // Gets its own message, which points to the "transform" key.
        if (where.component == "Transform")
            return Fail(where, "", "the transform is given by the object's \"transform\" key, not as a component");
        const ComponentType* type = ComponentRegistry::Find(where.component);
        if (!type) return Fail(where, "", "unknown component type (not registered)");

        NodeProto& node = _data->nodes[static_cast<size_t>(nodeIndex)];
        // The list size stands for "not found". With two components, an override of the second
        // gives slot 1, and a type the object lacks gives 2.
        size_t slotIndex = node.components.size();
        for (size_t k = 0; k < node.components.size(); ++k)
            if (node.components[k].type == type) slotIndex = k;
        // An override can change a component but not add one, while a plain object must not list a
        // type twice. These two tests make slotIndex valid for both uses below.
        if (isOverride && slotIndex == node.components.size())
            return Fail(where, "", "the template object has no component of this type");
        if (!isOverride && slotIndex != node.components.size())
            return Fail(where, "", "the object already has a component of this type; an object holds one of each type");
        if (!isOverride) node.components.push_back({type, true, {}});
        // Valid until the next component is added to this node, which happens at the earliest in
        // the next round.
        ComponentProto& proto = node.components[slotIndex];
        if (auto it = entry.find("enabled"); it != entry.end()) {
            if (!it->is_boolean()) return Fail(where, "enabled", "expected true or false, got " + ReadContext::Describe(*it));
            proto.enabled = it->get<bool>();
        }
        auto fieldsIt = entry.find("fields");
        // A component without fields is complete; no layers are queued for it.
        if (fieldsIt == entry.end()) continue;
        if (!fieldsIt->is_object()) return Fail(where, "fields", "expected an object, got " + ReadContext::Describe(*fieldsIt));
        for (const auto& [key, value] : fieldsIt->items()) {
            const FieldInfo* field = type->Fields().Find(key);
            if (!field) return Fail(where, key, "unknown field (fields of " + Quote(type->Name()) + ": " + type->Fields().NameList() + ")");
            // Appended behind the template's layers instead of replacing them, so the override is
            // read last when objects are built. Scope 0 makes its references relative to this
            // file; CreateInstance shifts that number if the file is itself used as a template.
            proto.layers.push_back({field, value, 0});
            _pending.push_back({nodeIndex, slotIndex, proto.layers.size() - 1, where});
        }
    }
    return true;
}

// Covers the values written in this file. Those that came with a template were checked by that
// template's own builder, against its own ids.
bool FileBuilder::CheckLayers() {
    // After every object exists: references may point forwards in the file.
    for (const PendingCheck& p : _pending) {
        const FieldLayer& layer =
            _data->nodes[static_cast<size_t>(p.node)].components[p.component].layers[p.layer];
        // Null for the built objects means check only; nothing is set.
        SceneReadContext ctx(*_data, 0, nullptr, nullptr);
        auto segment = ctx.Key(layer.field->Name());
        if (!layer.field->Check(layer.value, ctx)) return FailFrom(p.where, ctx);
    }
    return true;
}

} // namespace

ContentResult<SceneAssetPtr> Load(const std::string& path, bool useCache) {
    if (auto why = Resources::CheckPath(path)) {
        ContentError e;
        // The bare path, because a refused path may already carry an extension.
        e.file = path;
        e.message = *why;
        return e;
    }
    if (Resources::Root().empty()) {
        ContentError e;
        e.file = path + ".json";
        e.message = "no assets folder is set (Resources::SetRoot)";
        return e;
    }
    // A new Loader for each call, so files read without the cache are forgotten when the call
    // ends.
    Loader loader(useCache);
    return loader.Load(path);
}

// Works in two passes: create the whole tree with its components, then read the fields. An error
// in the second pass destroys the roots and is returned without being logged.
ContentResult<std::vector<GameObject*>> Build(const SceneAsset& asset, Transform* parent) {
    const SceneAssetData& data = asset.Data();
    auto fail = [&](std::string message, const NodeProto* node = nullptr, std::string component = {},
                    std::string field = {}) {
        ContentError e;
        e.file = data.path + ".json";
        if (node) e.object = node->name;
        e.component = std::move(component);
        e.field = std::move(field);
        e.message = std::move(message);
        return e;
    };
    Engine* engine = Engine::Current();
    if (!engine) return fail("cannot build objects: no engine is running");
    Scene& scene = engine->GetScene();
    // Objects are created in the running engine's scene, so a parent from another scene would join
    // two scenes in one hierarchy.
    if (parent && &parent->GetGameObject().GetScene() != &scene) return fail("the parent belongs to another scene");
    if (parent && parent->GetGameObject().IsDestroyRequested()) return fail("the parent is being destroyed");

    // Both vectors are indexed like data.nodes, which is what SceneReadContext needs to turn a
    // node index into an object or component.
    std::vector<GameObject*> made(data.nodes.size(), nullptr);
    std::vector<std::vector<Component*>> components(data.nodes.size());
    std::vector<GameObject*> roots;
    std::optional<ContentError> error;
    {
        // Spans creation, field reading and the clean-up after an error, and ends before the roots
        // are returned.
        Scene::ConstructionBatch batch(scene);
        for (size_t i = 0; i < data.nodes.size(); ++i) {
            const NodeProto& n = data.nodes[i];
            // The parent's entry is already filled, because nodes list a parent before its
            // children. The template's own roots go under the caller's parent, which may be null.
            Transform* under = n.parent < 0 ? parent : &made[static_cast<size_t>(n.parent)]->GetTransform();
            GameObject* go = scene.CreateGameObject(n.name, under);
            made[i] = go;
            if (n.parent < 0) roots.push_back(go);
            go->SetTag(n.tag);
            go->SetLayer(n.layer);
            Transform& t = go->GetTransform();
            t.SetLocalPosition(n.position);
            t.SetLocalRotation(n.rotation);
            t.SetLocalScale(n.scale);
            if (!n.active) go->SetActive(false);
            for (const ComponentProto& c : n.components) {
                Component* component = go->AddComponent(c.type->Create());
                if (!c.enabled) component->SetEnabled(false);
                // Kept in the order of n.components, so that index k means the same component here
                // and in ReadReference.
                components[i].push_back(component);
            }
        }
        // Fields after every object and component exists, so references resolve to the new ones.
        for (size_t i = 0; i < data.nodes.size() && !error; ++i) {
            const NodeProto& n = data.nodes[i];
            for (size_t k = 0; k < n.components.size() && !error; ++k) {
                const ComponentProto& c = n.components[k];
                Component* component = components[i][k];
                // Field readers take an untyped pointer, so the component's registered type
                // supplies the object its fields belong to.
                void* owner = c.type->FieldOwner(*component);
                // Order decides: if the template sets a field to 3 and an override sets it to 5,
                // both are read and 5 is read last.
                for (const FieldLayer& layer : c.layers) {
                    // Made anew for each layer, because one component can mix values from the
                    // template and from the file that uses it, with ids in different scopes.
                    SceneReadContext ctx(data, layer.scope, &made, &components);
                    auto segment = ctx.Key(layer.field->Name());
                    if (!layer.field->Read(layer.value, owner, ctx)) {
                        error = fail(ctx.Message(), &n, c.type->Name(), ctx.FailedPath());
                        // Leaves the layer loop alone; the two outer loops stop through their test
                        // on error.
                        break;
                    }
                }
                // Called once all layers of this component are read. Components later in the order
                // exist by then but may not have their field values yet.
                if (!error)
                    if (auto* receiver = c.type->Receiver(*component)) receiver->OnAfterDeserialize();
            }
        }
        // A half-built tree never wakes up: destroyed inside the batch, nothing of it runs.
        if (error)
            for (GameObject* root : roots) scene.Destroy(root);
    }
    if (error) return *error;
    return roots;
}

} // namespace SceneFile

} // namespace Platform
