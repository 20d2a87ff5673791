/*
 * Tracks live objects in a table of slots, so that a handle of index and generation can be checked
 * after its object is gone. Construction registers an object and destruction unregisters it.
 * Retire ends the handle while the object stays in memory; Renew gives it a fresh handle and
 * instance id.
 */
#include "platform/core/Object.h"

#include <vector>

namespace Platform {

namespace {
struct Slot {
    Object* object = nullptr;
    uint32_t generation = 1;
};
struct Table {
    std::vector<Slot> slots{Slot{}}; // slot 0 stays empty
    std::vector<uint32_t> free;
    size_t live = 0;
    uint64_t nextInstanceId = 1;
};
Table& GetTable() {
    static Table table;
    return table;
}
} // namespace

ObjectHandle ObjectRegistry::Register(Object* object) {
    auto& t = GetTable();
    uint32_t index;
    if (!t.free.empty()) {
        index = t.free.back();
        t.free.pop_back();
    } else {
        index = static_cast<uint32_t>(t.slots.size());
        t.slots.emplace_back();
    }
    t.slots[index].object = object;
    ++t.live;
    return {index, t.slots[index].generation};
}

void ObjectRegistry::Unregister(ObjectHandle handle) {
    auto& t = GetTable();
    if (handle.index == 0 || handle.index >= t.slots.size()) return;
    Slot& slot = t.slots[handle.index];
    // A stale or repeated release stops here, so the destructor after Retire does not put the slot
    // on the free list twice.
    if (slot.generation != handle.generation || !slot.object) return;
    slot.object = nullptr;
    // A handle {5, 1} stops resolving once slot 5 moves to generation 2; the next object there
    // gets {5, 2}.
    ++slot.generation;
    t.free.push_back(handle.index);
    --t.live;
}

Object* ObjectRegistry::Resolve(ObjectHandle handle) {
    auto& t = GetTable();
    if (handle.index == 0 || handle.index >= t.slots.size()) return nullptr;
    const Slot& slot = t.slots[handle.index];
    return slot.generation == handle.generation ? slot.object : nullptr;
}

size_t ObjectRegistry::LiveCount() { return GetTable().live; }

Object::Object() : _handle(ObjectRegistry::Register(this)), _instanceId(GetTable().nextInstanceId++) {}

Object::~Object() { ObjectRegistry::Unregister(_handle); }

void Object::Retire() { ObjectRegistry::Unregister(_handle); }

void Object::Renew() {
    ObjectRegistry::Unregister(_handle); // nothing when retired already
    _handle = ObjectRegistry::Register(this);
    _instanceId = GetTable().nextInstanceId++;
}

} // namespace Platform
