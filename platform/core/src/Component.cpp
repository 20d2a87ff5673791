#include "platform/core/Component.h"

#include <cstddef>
#include <cstring>

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"

namespace Platform {

namespace {

// Whether a class overrides a frame callback is read from its virtual table: the entry of the
// callback is the base's empty function unless some class on the way overrides it. The table
// of Component itself is read in its constructor, where an object is still only a Component.
// This needs the Itanium C++ ABI (Linux, Android, iOS and macOS compilers); elsewhere every
// component counts as overriding every callback, which only costs the empty calls.
const void* const* g_baseTable = nullptr;

const void* const* TableOf(const Component& c) {
    const void* const* table;
    std::memcpy(&table, static_cast<const void*>(&c), sizeof table);
    return table;
}

// The table index a pointer to a virtual member function stands for, or -1.
template <class F>
std::ptrdiff_t TableIndex(F member) {
#if defined(__GXX_ABI_VERSION)
    struct Representation {
        uintptr_t ptr;
        ptrdiff_t adj;
    } r;
    static_assert(sizeof(F) == sizeof(Representation));
    std::memcpy(&r, &member, sizeof r);
#if defined(__arm__) || defined(__aarch64__)
    if (!(r.adj & 1)) return -1; // the ARM variant flags a virtual function in adj
    return static_cast<std::ptrdiff_t>(r.ptr / sizeof(void*));
#else
    if (!(r.ptr & 1)) return -1; // a virtual function is 1 + its byte offset in the table
    return static_cast<std::ptrdiff_t>((r.ptr - 1) / sizeof(void*));
#endif
#else
    (void)member;
    return -1;
#endif
}

} // namespace

Component::Component() {
    if (!g_baseTable) g_baseTable = TableOf(*this);
}

Component::~Component() = default;

uint8_t Component::OverriddenCallbacks() const {
    uint8_t flags = 0;
    const void* const* table = TableOf(*this);
    const auto overrides = [&](std::ptrdiff_t index) { return index < 0 || !g_baseTable || table[index] != g_baseTable[index]; };
    if (overrides(TableIndex(&Component::FixedUpdate))) flags |= CallsFixedUpdate;
    if (overrides(TableIndex(&Component::Update))) flags |= CallsUpdate;
    if (overrides(TableIndex(&Component::LateUpdate))) flags |= CallsLateUpdate;
    return flags;
}

Transform& Component::GetTransform() const { return _gameObject->GetTransform(); }
const std::string& Component::Name() const { return _gameObject->Name(); }

bool Component::IsActiveAndEnabled() const {
    return _enabled && !_destroyed && _gameObject && _gameObject->ActiveInHierarchy();
}

void Component::SetEnabled(bool enabled) {
    if (_enabled == enabled) return;
    _enabled = enabled;
    Scene& scene = _gameObject->GetScene();
    if (scene.InBatch() || !_awoken || !_gameObject->ActiveInHierarchy() || _destroyed) return;
    if (enabled) scene.ActivateComponent(this);
    else scene.DeactivateComponent(this);
}

RoutineId Component::StartRoutine(Routine routine) { return Engine::Get().Routines().Start(std::move(routine), this); }
void Component::StopRoutine(RoutineId id) { Engine::Get().Routines().Stop(id); }
void Component::StopAllRoutines() { Engine::Get().Routines().StopAll(this); }

void ComponentAccess::CallStart(Component& c) {
    if (c._started) return;
    c._started = true;
    c.Start();
}

} // namespace Platform
