/*
 * Collects raw pointer events in a pending list and turns them once per frame into the state that
 * the static getters return. Feed appends to the list; at frame start the system polls its
 * sources, which may feed more, and then Latch replays the list against the pointer's held state.
 * Everything lives in one file-wide state, so the getters keep their values from one latch to the
 * next.
 */
#include "platform/input/Input.h"

#include <algorithm>

#include "platform/core/Time.h"

namespace Platform {

namespace {

struct PointerState {
    std::vector<PointerEvent> pending;
    std::vector<PointerEvent> frame;
    bool down = false;
    bool up = false;
    bool held = false;
    int activeId = 0;
    glm::vec2 position{0.0f};
    glm::vec2 delta{0.0f};
    glm::vec2 pressPosition{0.0f};
};

bool g_multiTouch = true;
PointerState g_pointer;

void ClearPointer() {
    g_multiTouch = true;
    // Keep the buffers' capacity: input arrives every frame.
    g_pointer.pending.clear();
    g_pointer.frame.clear();
    g_pointer.down = g_pointer.up = g_pointer.held = false;
    g_pointer.activeId = 0;
    g_pointer.position = g_pointer.delta = g_pointer.pressPosition = glm::vec2(0.0f);
}

// Hooks the engine reset once per process, on first use, so pointer state does not carry over from
// one engine to the next.
void EnsureResetHook() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    Engine::OnReset(ClearPointer);
}

// Appends, merging a move into a directly preceding move of the same pointer.
void Append(std::vector<PointerEvent>& list, const PointerEvent& e) {
    if (e.phase == PointerPhase::Move && !list.empty() && list.back().phase == PointerPhase::Move &&
        list.back().pointerId == e.pointerId) {
        list.back().position = e.position;
        return;
    }
    list.push_back(e);
}

} // namespace

const char* ToString(PointerPhase phase) {
    switch (phase) {
    case PointerPhase::Down: return "down";
    case PointerPhase::Move: return "move";
    case PointerPhase::Up: return "up";
    }
    return "?";
}

bool Input::MultiTouchEnabled() { return g_multiTouch; }
void Input::SetMultiTouchEnabled(bool enabled) {
    EnsureResetHook();
    g_multiTouch = enabled;
}

void Input::Feed(const PointerEvent& event) {
    EnsureResetHook();
    Append(g_pointer.pending, event);
    if (Engine* engine = Engine::Current()) engine->System<InputSystem>();
}

bool Input::PointerDown() { return g_pointer.down; }
bool Input::PointerHeld() { return g_pointer.held; }
bool Input::PointerUp() { return g_pointer.up; }
glm::vec2 Input::PointerPosition() { return g_pointer.position; }
glm::vec2 Input::PointerDelta() { return g_pointer.delta; }
glm::vec2 Input::PressPosition() { return g_pointer.pressPosition; }
std::span<const PointerEvent> Input::FrameEvents() { return g_pointer.frame; }
size_t Input::PendingCount() { return g_pointer.pending.size(); }
void Input::Reset() { ClearPointer(); }

// Worked example: from position (0, 0), a down at (10, 10), moves to (20, 10) and (30, 10) and an
// up at (30, 10) in one frame leave down and up both true, held false and delta (30, 10).
void Input::Latch() {
    PointerState& p = g_pointer;
    p.frame.clear();
    p.down = p.up = false;
    const glm::vec2 before = p.position;
    for (const PointerEvent& e : p.pending) {
        // One pointer is tracked: while it is down, other fingers are ignored.
        if (p.held && e.pointerId != p.activeId) continue;
        switch (e.phase) {
        case PointerPhase::Down:
            // This continue belongs to the for loop, so a dropped event changes neither the
            // position nor the frame list.
            if (p.held) continue;
            p.held = true;
            p.down = true;
            p.activeId = e.pointerId;
            p.pressPosition = e.position;
            break;
        case PointerPhase::Move:
            break;
        case PointerPhase::Up:
            if (!p.held) continue;
            p.held = false;
            p.up = true;
            break;
        }
        p.position = e.position;
        // Feed has merged moves already, but a dropped event may have stood between two of them;
        // they are neighbours here and merge now.
        Append(p.frame, e);
    }
    p.pending.clear();
    p.delta = p.position - before;
}

std::vector<void (*)()>& InputSystem::Companions() {
    static std::vector<void (*)()> companions;
    return companions;
}

void InputSystem::AddCompanion(void (*add)()) {
    auto& list = Companions();
    if (std::find(list.begin(), list.end(), add) == list.end()) list.push_back(add);
}

void InputSystem::OnAdded(Engine&) {
    for (auto companion : Companions()) companion();
}

void InputSystem::AddSource(std::shared_ptr<PointerSource> source) {
    if (source) _sources.push_back(std::move(source));
}

void InputSystem::RemoveSource(const PointerSource* source) {
    // A source may remove itself while it is polled: blank it now, compact after the poll.
    for (auto& s : _sources)
        if (s.get() == source) s.reset();
}

void InputSystem::OnFrameStart() {
    const double now = Time::Current().unscaledTime;
    // Indexed, with the size read again each pass, because a source may add another while it is
    // polled and reallocate the vector.
    for (size_t i = 0; i < _sources.size(); ++i) {
        // The copy keeps the source alive until its Poll returns, even if it removes itself.
        std::shared_ptr<PointerSource> keep = _sources[i];
        if (keep) keep->Poll(now);
    }
    std::erase(_sources, nullptr);
    Input::Latch();
}

} // namespace Platform
