/*
 * Runs coroutines as entries, each with a stack of nested routines and the wait that suspended it.
 * Start runs a routine at once up to its first wait, and the Resume methods later advance the
 * entries whose wait is over. Stopping only marks an entry done. Routine code may call back into
 * the scheduler in the middle of a pass, so entries are erased only when _passDepth is zero.
 */
#include "platform/RoutineScheduler.h"

#include <algorithm>

#include "platform/GameObject.h"
#include "platform/Time.h"

namespace Platform {

// Returns 0 for an invalid routine. A routine that never waits has already finished when its id is
// returned.
RoutineId RoutineScheduler::Start(Routine routine, Component* owner) {
    if (!routine.Valid()) return 0;
    auto entry = std::make_unique<Entry>();
    entry->id = _nextId++;
    entry->hasOwner = owner != nullptr;
    entry->owner = owner;
    entry->stack.push_back(std::make_shared<Routine>(std::move(routine)));
    const RoutineId id = entry->id;
    // Refers to the heap object, not the vector slot, so it stays valid if the routine starts
    // others and _entries reallocates.
    Entry& e = *entry;
    _entries.push_back(std::move(entry));
    Advance(e);
    if (_passDepth == 0) std::erase_if(_entries, [](const auto& x) { return x->done; });
    return id;
}

void RoutineScheduler::Advance(Entry& e) {
    ++_passDepth;
    while (!e.stack.empty() && !e.done) {
        // This copy keeps the routine alive through its own step and the pop below.
        std::shared_ptr<Routine> r = e.stack.back();
        if (r->MoveNext()) {
            if (e.done) break; // stopped from inside its own step
            WaitInstruction w = std::move(r->Current());
            if (w.GetKind() == WaitInstruction::Kind::Nested) {
                if (auto nested = w.TakeNested(); nested && nested->Valid()) e.stack.push_back(std::move(nested));
                continue; // the nested routine starts at once; an empty one resumes the caller at once
            }
            e.wait = std::move(w);
            const auto& t = Time::Current();
            e.waitStart = e.wait.GetKind() == WaitInstruction::Kind::RealSeconds ? t.realtimeSinceStartup : t.time;
            e.waitFrame = t.frameCount;
            e.waitFixedStep = _fixedSteps;
            --_passDepth;
            return;
        }
        if (!e.stack.empty() && e.stack.back() == r) e.stack.pop_back();
    }
    e.done = true;
    --_passDepth;
}

bool RoutineScheduler::OwnerGone(const Entry& e) const {
    if (!e.hasOwner) return false;
    Component* owner = e.owner.Get();
    return !owner || owner->IsDestroyRequested() || !owner->GetGameObject().ActiveInHierarchy();
}

template <class Ready>
void RoutineScheduler::ResumeWhere(Ready ready) {
    ++_passDepth;
    // The size is fixed up front, so routines started during the pass aren't visited until the
    // next one.
    const size_t n = _entries.size();
    for (size_t i = 0; i < n && i < _entries.size(); ++i) {
        Entry& e = *_entries[i];
        if (e.done) continue;
        // An inactive owner ends the routine for good; it isn't paused until reactivation.
        if (OwnerGone(e)) {
            e.done = true;
            continue;
        }
        if (ready(e)) Advance(e);
    }
    --_passDepth;
    if (_passDepth == 0) std::erase_if(_entries, [](const auto& x) { return x->done; });
}

void RoutineScheduler::ResumeFrame() {
    const auto& t = Time::Current();
    ResumeWhere([&](Entry& e) {
        // A wait begun in frame 10 resumes in frame 11 at the earliest, even for zero seconds.
        if (t.frameCount <= e.waitFrame) return false;
        switch (e.wait.GetKind()) {
        case WaitInstruction::Kind::NextFrame: return true;
        case WaitInstruction::Kind::Seconds: return t.time >= e.waitStart + e.wait.Seconds();
        case WaitInstruction::Kind::RealSeconds: return t.realtimeSinceStartup >= e.waitStart + e.wait.Seconds();
        case WaitInstruction::Kind::Until: return !e.wait.Condition() || e.wait.Condition()();
        default: return false;
        }
    });
}

void RoutineScheduler::ResumeFixedStep() {
    // Counted before the pass: a wait recorded at step 4 resumes at 5, and one renewed during that
    // pass records 5 and holds until 6.
    ++_fixedSteps;
    ResumeWhere([&](Entry& e) { return e.wait.GetKind() == WaitInstruction::Kind::FixedUpdate && e.waitFixedStep < _fixedSteps; });
}

void RoutineScheduler::ResumeEndOfFrame() {
    ResumeWhere([](Entry& e) { return e.wait.GetKind() == WaitInstruction::Kind::EndOfFrame; });
}

void RoutineScheduler::Stop(RoutineId id) {
    for (auto& e : _entries)
        if (e->id == id) e->done = true;
    if (_passDepth == 0) std::erase_if(_entries, [](const auto& x) { return x->done; });
}

void RoutineScheduler::StopAll(const Component* owner) {
    // Without this test, null would match entries whose owner is already gone.
    if (!owner) return;
    for (auto& e : _entries)
        if (e->hasOwner && e->owner.Get() == owner) e->done = true;
    if (_passDepth == 0) std::erase_if(_entries, [](const auto& x) { return x->done; });
}

bool RoutineScheduler::IsRunning(RoutineId id) const {
    for (const auto& e : _entries)
        if (e->id == id) return !e->done;
    return false;
}

size_t RoutineScheduler::Count() const {
    return static_cast<size_t>(std::count_if(_entries.begin(), _entries.end(), [](const auto& e) { return !e->done; }));
}

void RoutineScheduler::Clear() {
    for (auto& e : _entries) e->done = true;
    // During a pass the marks alone stop the entries, and the outermost pass erases them.
    if (_passDepth == 0) _entries.clear();
}

} // namespace Platform
