// Writing game objects as a scene file: the same field lists the loader reads, only the values
// that differ from their defaults.
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "JsonText.h"
#include "SceneAssetData.h"
#include "platform/core/FieldCodec.h"

namespace Platform {

namespace SceneFile {

namespace {

using json = nlohmann::json;

// Turns a set of game objects and their subtrees into JSON text. The objects are first flattened
// into one list and numbered, and only then written, so a parent or reference can name an object
// that comes later in the list. Component values go through the field list of their registered
// type, with a context that replaces each object or component reference by the number of the
// object. The first failure ends the whole save with an error naming the object, so no partial
// text is returned.
std::string Quote(std::string_view text) {
    // The replace handler swaps invalid UTF-8 for a substitute character; the default handler
    // would throw while an error message is being built.
    return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

class SaveContext final : public WriteContext {
public:
    explicit SaveContext(const std::unordered_map<const GameObject*, int64_t>& ids) : _ids(ids) {}

    // A component reference is stored as its object's id plus the type name. That pair is
    // unambiguous only because Write rejects two components of one type on an object.
    bool WriteReference(const Object& target, const ReferenceKind& kind, json& out) override {
        const Component* component = nullptr;
        const GameObject* object = nullptr;
        if (kind.target == ReferenceKind::Target::GameObject) {
            object = &static_cast<const GameObject&>(target);
        } else {
            // The casts are unchecked, so kind.target has to match the real type of target.
            component = &static_cast<const Component&>(target);
            object = &component->GetGameObject();
        }
        auto it = _ids.find(object);
        if (it == _ids.end())
            return Fail("refers to object " + Quote(object->Name()) + ", which is not among the saved objects");
        out = json::object();
        out["ref"] = it->second;
        if (kind.target == ReferenceKind::Target::Component) {
            const ComponentType* type = ComponentRegistry::TypeOf(*component);
            if (!type) return Fail("refers to a component of type " + TypeDisplayName(typeid(*component)) + ", which is not registered");
            out["component"] = type->Name();
        }
        return true;
    }

private:
    // Held by reference, so the map must outlive the context.
    const std::unordered_map<const GameObject*, int64_t>& _ids;
};

} // namespace

// Null roots are skipped, and with nothing to save the result is still a document with an empty
// objects array.
ContentResult<std::string> Write(const std::vector<GameObject*>& roots, const std::string& file) {
    // Each root with its subtree, depth first; a root inside an earlier root's subtree is
    // already there.
    std::vector<GameObject*> order;
    std::unordered_set<const GameObject*> seen;
    for (GameObject* root : roots) {
        // With roots given as child, then parent, the child gets id 1 and the parent id 2; the
        // child is not visited again under its parent, but its entry still records parent 2.
        if (!root || seen.count(root)) continue;
        std::vector<GameObject*> stack{root};
        while (!stack.empty()) {
            GameObject* o = stack.back();
            stack.pop_back();
            if (!seen.insert(o).second) continue;
            order.push_back(o);
            const auto& children = o->GetTransform().Children();
            // Pushed in reverse because the stack pops the last one first: A with children B and C
            // comes out as A, B, C with ids 1, 2, 3.
            for (auto c = children.rbegin(); c != children.rend(); ++c) stack.push_back(&(*c)->GetGameObject());
        }
    }
    std::unordered_map<const GameObject*, int64_t> ids;
    for (size_t i = 0; i < order.size(); ++i) ids[order[i]] = static_cast<int64_t>(i + 1);

    auto fail = [&](const GameObject& o, std::string component, std::string field, std::string message) {
        ContentError e;
        e.file = file;
        e.object = o.Name();
        e.objectId = ids[&o];
        e.component = std::move(component);
        e.field = std::move(field);
        e.message = std::move(message);
        return e;
    };

    json objects = json::array();
    for (GameObject* o : order) {
        json entry = json::object();
        entry["id"] = ids[o];
        entry["name"] = o->Name();
        // A parent outside the saved set is left out, so the object has no parent in the file.
        if (Transform* parent = o->GetTransform().Parent(); parent && ids.count(&parent->GetGameObject()))
            entry["parent"] = ids[&parent->GetGameObject()];
        if (!o->ActiveSelf()) entry["active"] = false;
        if (o->Tag() != "Untagged") entry["tag"] = o->Tag();
        if (o->Layer() != 0) entry["layer"] = o->Layer();

        Detail::DefaultWriteContext plain;
        const Transform& t = o->GetTransform();
        json transform = json::object();
        json value;
        if (t.LocalPosition() != glm::vec3(0.0f) && plain.Write(t.LocalPosition(), value)) transform["position"] = value;
        // Rotation is compared in its written form, unlike position and scale. JSON numbers
        // compare by value, so 0.0 equals the integer 0 here.
        if (plain.Write(t.LocalRotation(), value) && value != json::array({0, 0, 0})) transform["rotation"] = value;
        if (t.LocalScale() != glm::vec3(1.0f) && plain.Write(t.LocalScale(), value)) transform["scale"] = value;
        if (plain.Failed()) return fail(*o, "", "transform", plain.Message());
        if (!transform.empty()) entry["transform"] = std::move(transform);

        json components = json::array();
        std::unordered_set<const ComponentType*> types;
        for (const auto& owned : o->Components()) {
            Component* c = owned.get();
            // The transform already has its own entry above, and components awaiting destruction
            // are not saved.
            if (c == &o->GetTransform() || c->IsDestroyRequested()) continue;
            const ComponentType* type = ComponentRegistry::TypeOf(*c);
            if (!type)
                return fail(*o, TypeDisplayName(typeid(*c)), "", "the component type is not registered; it cannot be saved");
            if (!types.insert(type).second)
                return fail(*o, type->Name(), "", "the object has two components of this type; a file holds one of each type");
            // The hook must run before the fields are read, so that values it prepares reach the
            // file. Ids are already fixed by then, so a reference to an object it creates would
            // fail. Hooks that ran before a later error are not undone.
            if (auto* receiver = type->Receiver(*c)) receiver->OnBeforeSerialize();
            json fields = json::object();
            const FieldSet& list = type->Fields();
            const void* owner = type->FieldOwner(*c);
            for (size_t i = 0; i < list.Count(); ++i) {
                // A fresh context for each field keeps the failure path and message tied to that
                // field.
                SaveContext ctx(ids);
                auto segment = ctx.Key(list[i].Name());
                json written;
                bool changed = false;
                if (!list[i].Write(owner, nullptr, written, changed, ctx))
                    return fail(*o, type->Name(), ctx.FailedPath(), ctx.Message());
                if (changed) fields[list[i].Name()] = std::move(written);
            }
            json component = json::object();
            component["type"] = type->Name();
            if (!c->Enabled()) component["enabled"] = false;
            // A component whose fields are all at their defaults is still listed by type, since
            // its presence is itself data.
            if (!fields.empty()) component["fields"] = std::move(fields);
            components.push_back(std::move(component));
        }
        if (!components.empty()) entry["components"] = std::move(components);
        objects.push_back(std::move(entry));
    }
    json document = json::object();
    document["objects"] = std::move(objects);
    return JsonText::Print(document);
}

} // namespace SceneFile

} // namespace Platform
