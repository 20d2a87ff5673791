/*
 * Holds the process-wide table of component types, which Add fills and the other functions
 * consult. Each entry is owned by one list and reached by name or by class through maps of plain
 * pointers; entries are not removed, so those pointers stay good. A set of known classes, bases
 * included, lets DescribeClass tell a class that some registered type is from one that none is.
 */
#include "platform/core/ComponentRegistry.h"

#include <algorithm>
#include <map>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>

#include "platform/core/EngineLog.h"

namespace Platform {

namespace {

struct Registry {
    // Held by unique_ptr so that an entry keeps its address when the vector grows; both maps point
    // at it.
    std::vector<std::unique_ptr<ComponentType>> types;
    std::map<std::string, const ComponentType*, std::less<>> byName;
    // Keyed by the type_info's address: one hash of a pointer on every AddComponent.
    std::unordered_map<const std::type_info*, const ComponentType*> byType;
    // Every class a registered type is: itself and its declared bases.
    std::unordered_set<std::type_index> known;
};

Registry& GetRegistry() {
    // Built on the first call, so an Add made during static initialisation already finds it.
    static Registry registry;
    return registry;
}

} // namespace

// GameObject and Transform references are never met by a registered type; a Component reference
// without a class is not met either.
bool ComponentType::Is(const ReferenceKind& kind) const {
    switch (kind.target) {
    case ReferenceKind::Target::GameObject:
    case ReferenceKind::Target::Transform:
        return false;
    case ReferenceKind::Target::Component:
        break;
    }
    return kind.type && Is(*kind.type);
}

bool ComponentType::Is(const std::type_info& type) const {
    return type == _type || type == typeid(Component) || _fields.Inherits(type);
}

// Nothing is stored until every check has passed, so a refused registration leaves the table as it
// was. Adding the same name and class again returns true but keeps the first fields and hooks.
bool ComponentRegistry::Add(std::string_view name, const std::type_info& type, const FieldSet& fields,
                            ComponentType::Hooks hooks) {
    Registry& r = GetRegistry();
    const std::string typeName = TypeDisplayName(type);
    if (name.empty() || name == "Transform") {
        EngineLog::Error("Component type " + typeName + " cannot be registered as \"" + std::string(name) + "\".");
        return false;
    }
    auto named = r.byName.find(name);
    auto typed = r.byType.find(&type);
    if (named != r.byName.end() && named->second->Type() == type) return true; // again: nothing to do
    if (named != r.byName.end()) {
        EngineLog::Error("Component name \"" + std::string(name) + "\" is already registered for " +
                         TypeDisplayName(named->second->Type()) + "; " + typeName + " is not registered.");
        return false;
    }
    if (typed != r.byType.end()) {
        EngineLog::Error("Component type " + typeName + " is already registered as \"" + typed->second->Name() +
                         "\"; the name \"" + std::string(name) + "\" is not registered.");
        return false;
    }
    r.types.push_back(std::make_unique<ComponentType>(std::string(name), type, fields, hooks));
    const ComponentType* added = r.types.back().get();
    r.byName.emplace(added->Name(), added);
    r.byType.emplace(&type, added);
    r.known.insert(type);
    for (const std::type_info* declared : fields.DeclaredClasses()) r.known.insert(*declared);
    return true;
}

bool ComponentRegistry::IsKnownClass(const std::type_info& type) {
    return type == typeid(Component) || GetRegistry().known.contains(type);
}

// A registered class gives its quoted name, a known base its bare name, and any other class its
// name with a hint on how to declare it.
std::string ComponentRegistry::DescribeClass(const std::type_info& type) {
    if (const ComponentType* registered = Find(type)) return "\"" + registered->Name() + "\"";
    const std::string name = TypeDisplayName(type);
    if (IsKnownClass(type)) return name;
    return name + " (no registered type is one: a type derived from it names it with f.Inherit<" + name +
           ">() in its DeclareFields)";
}

const ComponentType* ComponentRegistry::Find(std::string_view name) {
    const Registry& r = GetRegistry();
    auto it = r.byName.find(name);
    return it == r.byName.end() ? nullptr : it->second;
}

const ComponentType* ComponentRegistry::Find(const std::type_info& type) {
    const Registry& r = GetRegistry();
    auto it = r.byType.find(&type);
    return it == r.byType.end() ? nullptr : it->second;
}

std::vector<std::string> ComponentRegistry::Names() {
    std::vector<std::string> names;
    // The map is ordered, so the names come out sorted.
    for (const auto& [name, type] : GetRegistry().byName) names.push_back(name);
    return names;
}

void ComponentRegistry::ApplyDefaults(Component& component) {
    const Registry& r = GetRegistry();
    if (r.byType.empty()) return;
    // typeid of the reference gives the most derived class, so the component must be fully
    // constructed by now. A class that is not registered keeps its values.
    auto it = r.byType.find(&typeid(component));
    if (it != r.byType.end()) it->second->ApplyDefaults(component);
}

} // namespace Platform
