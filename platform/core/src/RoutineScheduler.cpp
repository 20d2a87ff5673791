/*
 * Runs routines as entries, each holding a stack of nested routines and one current wait. Start
 * runs a routine up to its first wait; the Resume methods then continue the entries whose wait is
 * over. During a pass entries are only marked done, and Compact erases them once no pass is
 * running, so references and indices stay valid while routines start or stop each other. _waiting
 * counts entries per kind of wait, which lets a pass with nothing to do end early.
 */
#include "platform/core/RoutineScheduler.h"

#include <algorithm>

#include "platform/core/GameObject.h"
#include "platform/core/Time.h"

namespace Platform {

namespace {
bool IsJoin(WaitInstruction::Kind kind) { return kind == WaitInstruction::Kind::All || kind == WaitInstruction::Kind::Any; }
} // namespace

RoutineId RoutineScheduler::Start(Routine routine, Component* owner) {
    if (!routine.Valid()) return 0;
    auto entry = std::make_unique<Entry>();
    entry->id = _nextId++;
    // Kept apart from owner, because a reference to a destroyed owner reads as null, just like
    // having no owner.
    entry->hasOwner = owner != nullptr;
    if (owner) owner->_ownedRoutine = true;
    entry->owner = owner;
    entry->stack.push_back(std::make_shared<Routine>(std::move(routine)));
    // Copied now, since Compact may free an entry that finished in its first step. The entry sits
    // behind a pointer, so e survives growth of _entries.
    const RoutineId id = entry->id;
    Entry& e = *entry;
    _entries.push_back(std::move(entry));
    Advance(e);
    Compact();
    return id;
}

// Stops an entry along with the routines its join started. Routines that were already running when
// it joined them are left alone. The counted flag keeps _waiting from being lowered twice for one
// wait.
void RoutineScheduler::MarkDone(Entry& e) {
    if (e.done) return;
    e.done = true;
    _anyDone = true;
    if (e.counted) --_waiting[static_cast<size_t>(e.wait.GetKind())];
    e.counted = false;
    if (e.ownsJoined)
        for (RoutineId id : e.joined)
            if (Entry* child = Find(id)) MarkDone(*child);
    e.joined.clear();
    e.ownsJoined = false;
}

// Returns null both for a finished entry and for one already erased, so a join can read null as
// ended.
RoutineScheduler::Entry* RoutineScheduler::Find(RoutineId id) const {
    for (const auto& e : _entries)
        if (e->id == id) return e->done ? nullptr : e.get();
    return nullptr;
}

// With two of three routines ended, All keeps waiting while Any is over, and the third is stopped
// if this join started it. An empty list is over for both kinds.
bool RoutineScheduler::JoinOver(Entry& e) {
    const bool all = e.wait.GetKind() == WaitInstruction::Kind::All;
    size_t ended = 0;
    for (RoutineId id : e.joined)
        if (!Find(id)) ++ended;
    const bool over = all ? ended == e.joined.size() : ended > 0 || e.joined.empty();
    if (over && e.ownsJoined)
        for (RoutineId id : e.joined)
            if (Entry* child = Find(id)) MarkDone(*child); // the rest of a WaitAny
    if (over) e.joined.clear();
    return over;
}

// Starts or adopts the group's routines and returns true if the wait is over already. Each new
// routine runs to its first wait before the next starts, so a WaitAny starts them all even if the
// first ends at once.
bool RoutineScheduler::Join(Entry& e, std::shared_ptr<WaitInstruction::Group> group) {
    e.joined.clear();
    e.ownsJoined = false;
    if (group && !group->routines.empty()) {
        e.ownsJoined = true; // a group holds new routines or running ones, not both
        for (Routine& r : group->routines) {
            if (!r.Valid()) continue;
            auto child = std::make_unique<Entry>();
            child->id = _nextId++;
            child->hasOwner = e.hasOwner;
            child->owner = e.owner;
            child->stack.push_back(std::make_shared<Routine>(std::move(r)));
            Entry& c = *child;
            _entries.push_back(std::move(child));
            // Recorded before the child runs: if the child stops the caller, MarkDone on the
            // caller reaches this child too.
            e.joined.push_back(c.id);
            Advance(c);
            if (e.done) return false; // a routine of the group stopped the caller
        }
    } else if (group) {
        e.joined = std::move(group->running);
    }
    return JoinOver(e);
}

void RoutineScheduler::Compact() {
    // Erasing inside a pass would shift the indices ResumeWhere is walking and free entries that
    // Advance still refers to.
    if (_passDepth != 0 || !_anyDone) return;
    _anyDone = false;
    std::erase_if(_entries, [](const auto& x) { return x->done; });
}

void RoutineScheduler::Advance(Entry& e) {
    ++_passDepth;
    while (!e.stack.empty() && !e.done) {
        // This extra reference keeps the routine alive throughout its own step.
        std::shared_ptr<Routine> r = e.stack.back();
        if (r->MoveNext()) {
            if (e.done) break; // stopped from inside its own step
            WaitInstruction w = std::move(r->Current());
            if (w.GetKind() == WaitInstruction::Kind::Nested) {
                if (auto nested = w.TakeNested(); nested && nested->Valid()) e.stack.push_back(std::move(nested));
                continue; // the nested routine starts at once; an empty one resumes the caller at once
            }
            if (const auto kind = w.GetKind(); IsJoin(kind)) {
                // The old wait leaves the count before e.wait is replaced, as the counter is found
                // through the wait's kind. The entry stays uncounted while the joined routines
                // start.
                if (e.counted) --_waiting[static_cast<size_t>(e.wait.GetKind())];
                e.counted = false;
                e.wait = WaitInstruction::Make(kind);
                const bool over = Join(e, w.TakeGroup());
                if (e.done) break;
                if (over) continue; // all of them (for WaitAny, one) ended while starting
                w = WaitInstruction::Make(kind);
            }
            if (e.counted) --_waiting[static_cast<size_t>(e.wait.GetKind())];
            e.wait = std::move(w);
            ++_waiting[static_cast<size_t>(e.wait.GetKind())];
            e.counted = true;
            const auto& t = Time::Current();
            // The start values are taken together, so each kind of wait can be checked against its
            // own clock, frame or fixed step.
            e.waitStart = e.wait.GetKind() == WaitInstruction::Kind::RealSeconds ? t.realtimeSinceStartup : t.time;
            e.waitFrame = t.frameCount;
            e.waitFixedStep = _fixedSteps;
            --_passDepth;
            return;
        }
        // A routine that failed also ends up here, so its caller carries on as if the nested one
        // had finished.
        if (!e.stack.empty() && e.stack.back() == r) e.stack.pop_back();
    }
    MarkDone(e);
    --_passDepth;
}

bool RoutineScheduler::OwnerGone(const Entry& e) const {
    if (!e.hasOwner) return false;
    Component* owner = e.owner.Get();
    // An inactive owner counts as gone: the next pass that visits the routine stops it for good
    // rather than pausing it.
    return !owner || owner->IsDestroyRequested() || !owner->GetGameObject().ActiveInHierarchy();
}

template <class Ready>
void RoutineScheduler::ResumeWhere(Ready ready) {
    ++_passDepth;
    // Entries added during the pass lie beyond n. They took their first step when started and are
    // not visited until a later pass.
    const size_t n = _entries.size();
    for (size_t i = 0; i < n && i < _entries.size(); ++i) {
        Entry& e = *_entries[i];
        if (e.done) continue;
        if (OwnerGone(e)) {
            MarkDone(e);
            continue;
        }
        if (ready(e)) Advance(e);
    }
    --_passDepth;
    Compact();
}

void RoutineScheduler::ResumeFrame() {
    const auto& t = Time::Current();
    ResumeWhere([&](Entry& e) {
        // Joins skip the frame check below, so they can end in the same frame in which they began.
        if (IsJoin(e.wait.GetKind())) return JoinOver(e);
        if (t.frameCount <= e.waitFrame) return false;
        switch (e.wait.GetKind()) {
        case WaitInstruction::Kind::NextFrame: return true;
        // A wait of 0.5 begun at time 10 ends on the first later frame with time 10.5 or more;
        // even a wait of 0 takes one frame.
        case WaitInstruction::Kind::Seconds: return t.time >= e.waitStart + e.wait.Seconds();
        case WaitInstruction::Kind::RealSeconds: return t.realtimeSinceStartup >= e.waitStart + e.wait.Seconds();
        case WaitInstruction::Kind::Until: return !e.wait.Condition() || e.wait.Condition()();
        default: return false;
        }
    });
    // Routines waiting on routines that ended during the pass resume in it too.
    for (bool resumed = true; resumed && Waiting(WaitInstruction::Kind::All) + Waiting(WaitInstruction::Kind::Any) > 0;) {
        resumed = false;
        // The assignment at the end both notes that something resumed and lets it run. With C
        // waiting on B and B on A, passes repeat until one resumes nothing.
        ResumeWhere([&](Entry& e) { return IsJoin(e.wait.GetKind()) && JoinOver(e) && (resumed = true); });
    }
}

void RoutineScheduler::ResumeFixedStep() {
    // Counted even when nobody waits, since Advance stores this number: a wait begun at step 7
    // ends when the count reaches 8.
    ++_fixedSteps;
    if (_waiting[static_cast<size_t>(WaitInstruction::Kind::FixedUpdate)] == 0) return;
    ResumeWhere([&](Entry& e) { return e.wait.GetKind() == WaitInstruction::Kind::FixedUpdate && e.waitFixedStep < _fixedSteps; });
}

void RoutineScheduler::ResumeEndOfFrame() {
    if (_waiting[static_cast<size_t>(WaitInstruction::Kind::EndOfFrame)] == 0) return;
    // No frame check is needed: each entry is visited once per pass, so one that waits for the end
    // of frame again stays until the next call.
    ResumeWhere([](Entry& e) { return e.wait.GetKind() == WaitInstruction::Kind::EndOfFrame; });
}

void RoutineScheduler::Stop(RoutineId id) {
    for (auto& e : _entries)
        if (e->id == id) MarkDone(*e);
    Compact();
}

void RoutineScheduler::StopAll(const Component* owner) {
    // Most components (every shot, every effect) never own a routine: nothing to look for.
    if (!owner || !owner->_ownedRoutine) return;
    for (auto& e : _entries)
        if (e->hasOwner && e->owner.Get() == owner) MarkDone(*e);
    Compact();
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
    for (auto& e : _entries) MarkDone(*e);
    Compact();
}

} // namespace Platform
