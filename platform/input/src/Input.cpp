/*
 * Collects raw pointer events and turns them into one consistent pointer state per frame. Feed
 * appends to a pending list. At frame start the InputSystem polls its sources, which may feed
 * more, and then Latch replays the list into the flags, positions and frame events that the
 * queries read. That state stays the same until the next latch or reset, so callers within a frame
 * agree.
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
    bool multiTouch = true;
};

// The pointer of this run of the engine; with no engine running, the queries answer a pointer
// that never moved.
PointerState& Pointer() { return Service<PointerState>(); }
const PointerState& Read() {
    static const PointerState none;
    const PointerState* state = FindService<PointerState>();
    return state ? *state : none;
}

void ClearPointer() {
    PointerState* p = FindService<PointerState>();
    if (!p) return;
    // Keep the buffers' capacity: input arrives every frame.
    p->pending.clear();
    p->frame.clear();
    p->down = p->up = p->held = false;
    p->activeId = 0;
    p->position = p->delta = p->pressPosition = glm::vec2(0.0f);
    p->multiTouch = true;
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

bool Input::MultiTouchEnabled() { return Read().multiTouch; }
void Input::SetMultiTouchEnabled(bool enabled) { Pointer().multiTouch = enabled; }

void Input::Feed(const PointerEvent& event) {
    Append(Pointer().pending, event);
    if (Engine* engine = Engine::Current()) engine->System<InputSystem>();
}

bool Input::PointerDown() { return Read().down; }
bool Input::PointerHeld() { return Read().held; }
bool Input::PointerUp() { return Read().up; }
glm::vec2 Input::PointerPosition() { return Read().position; }
glm::vec2 Input::PointerDelta() { return Read().delta; }
glm::vec2 Input::PressPosition() { return Read().pressPosition; }
// The span views the live buffer, so it must not be kept past the next Latch or Reset.
std::span<const PointerEvent> Input::FrameEvents() { return Read().frame; }
size_t Input::PendingCount() { return Read().pending.size(); }
void Input::Reset() { ClearPointer(); }

void Input::Latch() {
    PointerState& p = Pointer();
    p.frame.clear();
    // Both flags can end up true in one frame: a quick tap with down and up pending leaves down
    // and up set and held false.
    p.down = p.up = false;
    const glm::vec2 before = p.position;
    for (const PointerEvent& e : p.pending) {
        // One pointer is tracked: while it is down, other fingers are ignored.
        if (p.held && e.pointerId != p.activeId) continue;
        switch (e.phase) {
        case PointerPhase::Down:
            // This continue goes on with the event loop, so a dropped event changes neither the
            // position nor the frame list.
            if (p.held) continue;
            p.held = true;
            p.down = true;
            p.activeId = e.pointerId;
            p.pressPosition = e.position;
            break;
        // Accepted without a press too, so a hovering mouse still updates the position.
        case PointerPhase::Move:
            break;
        case PointerPhase::Up:
            if (!p.held) continue;
            p.held = false;
            p.up = true;
            break;
        }
        p.position = e.position;
        // Merges again, because dropping another finger's event can leave two moves of the tracked
        // pointer side by side.
        Append(p.frame, e);
    }
    p.pending.clear();
    // The net change over the frame: from x = 10 to 30 and back to 15 gives 5.
    p.delta = p.position - before;
}

std::vector<void (*)()>& InputSystem::Companions() {
    static std::vector<void (*)()> companions;
    return companions;
}

void InputSystem::AddCompanion(void (*add)()) {
    auto& list = Companions();
    // Adding the same function twice has no effect, so each companion runs once per added input
    // system.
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
    // Uses an index and rereads the size, because a Poll may add a source and reallocate the
    // vector; the new source is then polled in this same pass.
    for (size_t i = 0; i < _sources.size(); ++i) {
        // This copy keeps the source alive until its Poll returns, even if it removes itself
        // meanwhile.
        std::shared_ptr<PointerSource> keep = _sources[i];
        if (keep) keep->Poll(now);
    }
    std::erase(_sources, nullptr);
    // Comes after the polls, so events fed by sources count in this frame.
    Input::Latch();
}

} // namespace Platform
