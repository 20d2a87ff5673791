// The tween manager and the tween handles.
//
// Tweens live in pooled slots (chunks that never move, so a callback may create tweens while
// the manager walks them). A handle names a slot and its generation; killing a tween bumps the
// generation at once, so every handle to it reads inactive, but the slot itself is recycled only
// at the end of the manager's pass, when no callback of it can still be running.
//
// A tween's state is a pure function of its elapsed time (loops, yoyo and increments are
// computed from it), so sequences drive their tweens simply by moving each one to a time.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/core/EngineLog.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/motion/TweenManager.h"

namespace Platform {

using TweenDetail::ValueKind;

namespace {

// None marks a sequence, which has no value of its own, and Custom goes through the getter and
// setter. The others use the transform pointer.
enum class Prop : uint8_t { None, Custom, Position, LocalPosition, LocalX, Scale, Rotation, LocalRotation };
// Dead slots keep their contents until Compact resets them to Free.
enum class SlotState : uint8_t { Free, Alive, Dead };
// The same numbering as TweenHandle::Callback; the update callback sits with the hot fields.
enum CallbackIndex { UpdateCb = 0, StartCb = 1, CompleteCb = 2, KillCb = 3 };

constexpr uint32_t ChunkBits = 9;
constexpr uint32_t ChunkSize = 1u << ChunkBits;

bool IsRotation(Prop p) { return p == Prop::Rotation || p == Prop::LocalRotation; }

// A packed quaternion is stored as x, y, z, w, while the glm::quat constructor takes w first.
glm::vec4 PackQuat(const glm::quat& q) { return {q.x, q.y, q.z, q.w}; }
glm::quat UnpackQuat(const glm::vec4& v) { return glm::quat(v.w, v.x, v.y, v.z); }

// Counts managers, starting at 1. A handle with 0 therefore has no manager, and a handle from an
// earlier manager does not match the present one.
uint32_t g_nextSerial = 0;

} // namespace

// One entry on a sequence's timeline, either a nested tween or a callback. lastLocal lets
// MoveSequence skip a tween whose time has not changed, such as one that has finished.
struct SequenceItem {
    float start = 0;
    float span = 0;                 // the nested tween's whole length, delay included
    uint32_t slot = 0;              // the nested tween; 0 for a callback
    std::function<void()> callback; // when slot is 0
    double lastLocal = -1;          // the nested tween's time when last moved; -1 = not yet
};

struct SequenceData {
    std::vector<SequenceItem> items; // by start time; equal starts keep their order
    float duration = 0;
    float lastStart = 0;  // start of the last tween added (Join joins it)
    double playhead = -1; // where the current loop was last shown; -1 = loop not entered yet
    int64_t loop = 0;     // the loop shown last

    void Clear() {
        items.clear();
        duration = lastStart = 0;
        playhead = -1;
        loop = 0;
    }
};

// Fields the frame loop reads for every tween come first, so a stepped tween touches as few
// cache lines as possible; a core starts on a line of its own.
struct alignas(64) TweenCore {
    // Survives recycling: Compact restores it after resetting the core, so an old handle does not
    // match a new tween in the same slot.
    uint32_t generation = 1;
    SlotState state = SlotState::Free;
    bool isSequence = false;
    bool paused = false;
    bool started = false;
    bool complete = false;
    bool unscaled = false;
    bool hasTarget = false;
    bool snapping = false;
    Prop prop = Prop::None;
    ValueKind kind = ValueKind::Float;
    Ease ease = DefaultEase;
    LoopType loopType = LoopType::Restart;
    RotateMode rotateMode = RotateMode::Fast;
    uint32_t parent = 0; // slot of the sequence that drives it; 0 = stepped by the manager
    // Length of one loop of a single tween. A sequence keeps its own in seq, and Length picks
    // between them.
    float duration = 0;
    float delayLeft = 0;
    float timeScale = 1;
    float overshoot = DefaultOvershoot;
    int loops = 1;     // -1 = endless
    double elapsed = 0; // played time, delay excluded
    double total = 0;   // of all loops; infinite for endless loops
    ObjectHandle target;
    Transform* transform = nullptr;
    // Startup settles what these hold. Plain values have start, end and their difference.
    // Rotations have packed quaternions in Fast mode, Euler angles in FastBeyond360, and in the
    // axis modes a start quaternion with the Euler turn in change.
    glm::vec4 start{0}, change{0}, end{0};
    TweenDetail::Setter setter;
    std::function<void()> callbacks[4];
    // Cold: read when a tween starts, ends or is looked up.
    uint32_t slot = 0;
    float delay = 0;
    bool relative = false;
    bool hasFrom = false;
    bool endIsQuat = false;
    glm::vec4 from{0};
    ObjectHandle owner; // the game object of a component target
    TweenDetail::Getter getter;
    TweenId id;
    std::unique_ptr<SequenceData> seq;
};

// The pool and the logic that plays it. Create hands out a slot, Pass steps the roots each frame,
// Goto moves a tween to a time and renders it, and MarkDead and Compact retire it in two stages.
// References to cores stay good while callbacks create tweens, since growing the pool adds chunks
// and moves no core.
struct TweenManager::Impl {
    uint32_t serial = 0;
    std::vector<std::unique_ptr<TweenCore[]>> chunks;
    uint32_t slotCount = 1; // slot 0 is never used
    std::vector<uint32_t> freeSlots;
    std::vector<uint32_t> active; // stepped tweens in creation order; dead and nested ones until compacted
    std::vector<uint32_t> dead;   // killed, slot recycled at the next compaction
    bool compact = false;

    // With 512 cores to a chunk, slot 1000 is core 488 of chunk 1.
    TweenCore& At(uint32_t slot) { return chunks[slot >> ChunkBits][slot & (ChunkSize - 1)]; }

    TweenCore* Find(const TweenRef& r) {
        // The range test must come before At, which indexes without one.
        if (r.manager != serial || r.slot == 0 || r.slot >= slotCount) return nullptr;
        TweenCore& c = At(r.slot);
        return c.state == SlotState::Alive && c.generation == r.generation ? &c : nullptr;
    }
    TweenRef RefOf(uint32_t slot) { return {slot, At(slot).generation, serial}; }
    static bool Alive(const TweenCore& c, uint32_t generation) {
        return c.state == SlotState::Alive && c.generation == generation;
    }

    uint32_t Create() {
        uint32_t slot;
        // A recycled slot was reset by Compact, so it differs from a new one in its generation and
        // perhaps in spare sequence storage.
        if (!freeSlots.empty()) {
            slot = freeSlots.back();
            freeSlots.pop_back();
        } else {
            // slotCount is the next unused slot, so at 512 it asks for chunk 1 while one chunk
            // exists, and a second is added.
            if ((slotCount >> ChunkBits) >= chunks.size()) chunks.push_back(std::make_unique<TweenCore[]>(ChunkSize));
            slot = slotCount++;
        }
        TweenCore& c = At(slot);
        c.state = SlotState::Alive;
        c.slot = slot;
        // Appending during a pass may reallocate the list. Pass copes with that because it works
        // by index and fixes its count beforehand.
        active.push_back(slot);
        return slot;
    }

    // ---- callbacks ------------------------------------------------------------------------

    // The callback is moved out while it runs, so it may replace itself or end its tween.
    static void Invoke(TweenCore& c, int which, bool repeating) {
        if (!c.callbacks[which]) return;
        std::function<void()> fn = std::move(c.callbacks[which]);
        c.callbacks[which] = nullptr;
        // Taken before the call, because the callback may kill the tween and so change it.
        const uint32_t generation = c.generation;
        fn();
        // Put back only if the tween still lives and the callback did not install another in its
        // place.
        if (repeating && Alive(c, generation) && !c.callbacks[which]) c.callbacks[which] = std::move(fn);
    }

    // ---- ending ---------------------------------------------------------------------------

    void MarkDead(TweenCore& c) {
        // Killing twice would list the slot as dead twice and later hand it to two tweens.
        if (c.state != SlotState::Alive) return;
        c.state = SlotState::Dead;
        ++c.generation;
        dead.push_back(c.slot);
        compact = true;
        // Nested tweens die with their sequence, at any depth, and their OnKill does not run.
        if (c.seq)
            for (SequenceItem& item : c.seq->items)
                if (item.slot) MarkDead(At(item.slot));
    }
    // The target is gone: no callback may run, they could reach into the freed object.
    void EndQuietly(TweenCore& c) { MarkDead(c); }
    void KillWithCallback(TweenCore& c) {
        if (c.state != SlotState::Alive) return;
        // Marked dead before the callback runs, so OnKill already sees an inactive handle and
        // killing again from inside it does nothing.
        MarkDead(c);
        std::function<void()> fn = std::move(c.callbacks[KillCb]);
        c.callbacks[KillCb] = nullptr;
        if (fn) fn();
    }
    // Endless loops have no end to jump to, unless the length is zero.
    bool CanComplete(const TweenCore& c) const { return c.loops >= 0 || Length(c) <= 0; }
    // Jumps to the end, runs OnComplete, then ends it (OnKill). False when it could not.
    bool CompleteRoot(TweenCore& c) {
        // The full order is OnStart if it had not started, OnUpdate, OnComplete, OnKill. A missing
        // target or a callback that kills the tween cuts this short but still returns true,
        // because the tween has ended and KillRoot has nothing left to do.
        if (c.state != SlotState::Alive || c.parent || !CanComplete(c)) return false;
        const uint32_t generation = c.generation;
        c.delayLeft = 0;
        // Skipping the delay must not skip the start, since the start values are read there.
        if (!c.started && !StartCore(c)) {
            if (Alive(c, generation)) EndQuietly(c);
            return true;
        }
        if (!Alive(c, generation)) return true;
        if (!Goto(c, Total(c))) {
            if (Alive(c, generation)) EndQuietly(c);
            return true;
        }
        if (Alive(c, generation)) KillWithCallback(c);
        return true;
    }
    void KillRoot(TweenCore& c, bool complete) {
        // An endless tween cannot complete, so it falls through and is killed where it stands.
        if (complete && CompleteRoot(c)) return;
        KillWithCallback(c);
    }

    // ---- timing ---------------------------------------------------------------------------

    static float Length(const TweenCore& c) { return c.isSequence ? c.seq->duration : c.duration; }
    // Endless loops of zero length count as one. Otherwise the total would be infinite and Locate
    // would divide by a zero length.
    static int EffectiveLoops(const TweenCore& c) { return Length(c) <= 0 && c.loops < 0 ? 1 : c.loops; }
    static double Total(const TweenCore& c) { return c.total; }
    // Kept in the core: call after the duration or the loops change.
    static void Retotal(TweenCore& c) {
        // With infinity for endless loops, the test for the end stays false without a special
        // case. Three loops of 2 seconds give 6.
        const int loops = EffectiveLoops(c);
        c.total = loops < 0 ? std::numeric_limits<double>::infinity() : static_cast<double>(Length(c)) * loops;
    }
    // Everything a sequence needs to reserve for it: delay and all loops.
    static float Span(const TweenCore& c) {
        // A delay of 0.5 and three loops of 2 seconds reserve 6.5.
        return c.delay + Length(c) * static_cast<float>(std::max(EffectiveLoops(c), 1));
    }

    struct LoopPos {
        int64_t loop = 0;
        float fraction = 0;  // of this loop, in playing order
        double position = 0; // seconds into this loop, in playing order
        bool backward = false;
        bool done = false;
    };
    // With 3 loops of 2 seconds, elapsed 3 gives loop 1, position 1 and fraction 0.5, which Yoyo
    // plays backward because the loop number is odd. Elapsed 6 is reported as the end of loop 2,
    // not the start of loop 3. For a non-negative elapsed, the branches after the first have a
    // length above zero to divide by.
    static LoopPos Locate(const TweenCore& c, double elapsed) {
        LoopPos p;
        const float length = Length(c);
        if (elapsed >= c.total) {
            p.loop = std::max(EffectiveLoops(c), 1) - 1;
            p.fraction = 1;
            p.position = length;
            p.done = true;
        } else if (c.loops == 1) {
            p.position = elapsed;
            p.fraction = static_cast<float>(elapsed / length);
        } else {
            const double loop = std::floor(elapsed / length);
            p.loop = static_cast<int64_t>(loop);
            // Rounding in the division and the product could push the position slightly outside
            // the loop.
            p.position = std::clamp(elapsed - loop * length, 0.0, static_cast<double>(length));
            p.fraction = static_cast<float>(p.position / length);
        }
        // This applies to a finished tween too: a Yoyo with two loops finishes on loop 1,
        // backward, and so ends at its start value.
        p.backward = c.loopType == LoopType::Yoyo && (p.loop & 1);
        return p;
    }

    // ---- values ---------------------------------------------------------------------------

    glm::vec4 Read(const TweenCore& c) {
        switch (c.prop) {
        case Prop::Custom: return c.getter ? c.getter() : glm::vec4(0);
        case Prop::Position: return glm::vec4(c.transform->Position(), 0);
        case Prop::LocalPosition:
        case Prop::LocalX: return glm::vec4(c.transform->LocalPosition(), 0);
        case Prop::Scale: return glm::vec4(c.transform->LocalScale(), 0);
        case Prop::Rotation: return PackQuat(c.transform->Rotation());
        case Prop::LocalRotation: return PackQuat(c.transform->LocalRotation());
        case Prop::None: break;
        }
        return glm::vec4(0);
    }

    // A custom setter runs caller code and may kill the tween, so Goto and FastStep look at Alive
    // after rendering.
    [[gnu::always_inline]] static void Write(TweenCore& c, const glm::vec4& v) {
        switch (c.prop) {
        case Prop::Custom:
            if (c.setter) c.setter(v);
            break;
        case Prop::Position: c.transform->SetPosition(glm::vec3(v)); break;
        case Prop::LocalPosition: c.transform->SetLocalPosition(glm::vec3(v)); break;
        case Prop::LocalX: {
            glm::vec3 p = c.transform->LocalPosition();
            p.x = v.x;
            c.transform->SetLocalPosition(p);
            break;
        }
        case Prop::Scale: c.transform->SetLocalScale(glm::vec3(v)); break;
        case Prop::Rotation: c.transform->SetRotation(UnpackQuat(v)); break;
        case Prop::LocalRotation: c.transform->SetLocalRotation(UnpackQuat(v)); break;
        case Prop::None: break;
        }
    }

    static glm::vec4 Rounded(const TweenCore& c, glm::vec4 v) {
        if (c.kind == ValueKind::Int || c.snapping) v = glm::round(v);
        return v;
    }

    // A tween without a target has nothing to wait for and counts as alive.
    bool TargetAlive(const TweenCore& c) const { return !c.hasTarget || ObjectRegistry::IsAlive(c.target); }

    // Reads the start values and works out the change; runs when the tween starts playing.
    bool Startup(TweenCore& c) {
        if (c.isSequence) return true;
        if (!TargetAlive(c)) return false;
        // Reading here rather than at creation lets a delayed or nested tween begin from wherever
        // its property is by then. A value given through From takes precedence.
        const glm::vec4 current = c.hasFrom ? c.from : Read(c);
        if (!IsRotation(c.prop)) {
            c.start = current;
            if (c.prop == Prop::LocalX) {
                // Only x moves; the other axes are read again on every write.
                c.start = glm::vec4(current.x, 0, 0, 0);
            }
            // Turns an offset into an absolute end, once, since a tween starts once. From 10, a
            // relative 4 gives end 14 and change 4.
            if (c.relative) c.end += c.start;
            c.change = c.end - c.start;
            return true;
        }
        const glm::quat q = UnpackQuat(current);
        RotateMode mode = c.rotateMode;
        // A relative turn adds Euler angles, which Fast cannot do because it blends two
        // quaternions.
        if (c.relative && mode == RotateMode::Fast) mode = RotateMode::FastBeyond360;
        c.rotateMode = mode;
        switch (mode) {
        case RotateMode::Fast:
            c.start = PackQuat(q);
            c.end = c.endIsQuat ? c.end : PackQuat(QuaternionFromEuler(glm::vec3(c.end)));
            // The shortest way: flip the end into the start's hemisphere.
            if (glm::dot(UnpackQuat(c.start), UnpackQuat(c.end)) < 0) c.end = -c.end;
            break;
        case RotateMode::FastBeyond360: {
            // Works on angles because a quaternion cannot tell a full turn from none. This way an
            // end several turns away is played as that many turns.
            const glm::vec3 startEuler = EulerFromQuaternion(q);
            glm::vec3 endEuler = c.endIsQuat ? EulerFromQuaternion(UnpackQuat(c.end)) : glm::vec3(c.end);
            if (c.relative) endEuler += startEuler;
            c.start = glm::vec4(startEuler, 0);
            c.end = glm::vec4(endEuler, 0);
            c.change = c.end - c.start;
            break;
        }
        case RotateMode::WorldAxisAdd:
        case RotateMode::LocalAxisAdd:
            // The end is an amount to turn, not a place to reach. Whose axes it uses depends on
            // the order of multiplication in RenderRotation, and the relative flag makes no
            // difference.
            c.start = PackQuat(q);
            c.change = c.endIsQuat ? glm::vec4(EulerFromQuaternion(UnpackQuat(c.end)), 0) : c.end;
            break;
        }
        return true;
    }

    // The value of a single tween at a loop position, written to its property.
    [[gnu::always_inline]] static void RenderValue(TweenCore& c, const LoopPos& p) {
        // A backward loop mirrors the time before easing, so it retraces the forward curve.
        const float t = p.backward ? 1.0f - p.fraction : p.fraction;
        const float e = Easing::Evaluate(c.ease, t, c.overshoot);
        // Shifts the value by whole changes, one per finished loop. From 10 to 14, loop 2 with e =
        // 0.5 gives 10 + 4 * 2.5 = 20.
        const float k = c.loopType == LoopType::Incremental ? static_cast<float>(p.loop) : 0.0f;
        if (IsRotation(c.prop)) {
            RenderRotation(c, e, k);
            return;
        }
        glm::vec4 v;
        if (k == 0 && e == 1.0f)
            v = c.end; // exactly the end value, whatever the rounding of start + change
        else if (k == 0 && e == 0.0f)
            v = c.start;
        else
            v = c.start + c.change * (k + e);
        // Rounding comes last, so start and change keep their fractions.
        if (c.kind == ValueKind::Int || c.snapping) v = glm::round(v);
        Write(c, v);
    }

    static void RenderRotation(TweenCore& c, float e, float k) {
        glm::quat q;
        switch (c.rotateMode) {
        case RotateMode::Fast: {
            const glm::quat qs = UnpackQuat(c.start), qe = UnpackQuat(c.end);
            // The ends bypass slerp to land on the stored quaternions exactly.
            q = e == 1.0f ? qe : e == 0.0f ? qs : glm::slerp(qs, qe, e);
            if (k != 0) {
                // Each loop adds the whole turn once more.
                const glm::quat step = qe * glm::inverse(qs);
                // step leads from start to end. For a turn of 90 degrees at k = 2 and e = 0.5,
                // slerp gives 45 and this factor adds 180, which makes 225 in all.
                q = glm::angleAxis(glm::angle(step) * k, glm::axis(step)) * q;
            }
            break;
        }
        case RotateMode::FastBeyond360:
            q = (k == 0 && e == 1.0f) ? QuaternionFromEuler(glm::vec3(c.end))
                                      : QuaternionFromEuler(glm::vec3(c.start + c.change * (k + e)));
            break;
        // Multiplying on the right turns about the object's own axes; on the left, as in the next
        // case, it turns about the fixed outer axes.
        case RotateMode::LocalAxisAdd: q = UnpackQuat(c.start) * QuaternionFromEuler(glm::vec3(c.change) * (k + e)); break;
        case RotateMode::WorldAxisAdd: q = QuaternionFromEuler(glm::vec3(c.change) * (k + e)) * UnpackQuat(c.start); break;
        }
        Write(c, PackQuat(q));
    }

    // ---- playing --------------------------------------------------------------------------

    bool StartCore(TweenCore& c) {
        const uint32_t generation = c.generation;
        // Set first, so From, SetRelative and SetDelay have no effect when called from OnStart.
        c.started = true;
        if (!Startup(c)) return false;
        Invoke(c, StartCb, false);
        // StartCore returns false for a missing target or for a kill from OnStart. Callers ask
        // Alive which it was and end the tween quietly in the first case.
        return Alive(c, generation);
    }

    // Moves a tween to a time (delay excluded) and runs OnUpdate / OnComplete. False when the
    // tween ended on the way (killed by a callback, or a target is gone). checkTarget: whether
    // the caller still has to check the tween's own target.
    bool Goto(TweenCore& c, double elapsed, bool checkTarget = true) {
        const uint32_t generation = c.generation;
        if (elapsed > c.total) elapsed = c.total;
        if (elapsed < 0) elapsed = 0;
        // Stored before anything is rendered, so callbacks that ask for the elapsed time see the
        // new one.
        c.elapsed = elapsed;
        const LoopPos p = Locate(c, elapsed);
        if (c.isSequence) {
            if (!RenderSequence(c, p) || !Alive(c, generation)) return false;
        } else {
            if (checkTarget && !TargetAlive(c)) return false;
            RenderValue(c, p);
            if (!Alive(c, generation)) return false;
        }
        if (c.callbacks[UpdateCb]) {
            Invoke(c, UpdateCb, true);
            if (!Alive(c, generation)) return false;
        }
        // Leaving the end re-arms completion. While a tween rests at its end, the flag keeps
        // OnComplete from running again.
        if (!p.done) {
            c.complete = false;
        } else if (!c.complete) {
            c.complete = true;
            // A nested tween completes again in every loop of its sequence.
            Invoke(c, CompleteCb, /*repeating=*/c.parent != 0);
            return Alive(c, generation);
        }
        return true;
    }

    // A nested tween moved to a time of its own timeline (delay included).
    bool GotoNested(TweenCore& child, double local) {
        // While the playhead is within the delay, a tween already started is held at its start
        // value. One not yet started is left alone, so that it reads its start values later.
        if (local < child.delay) {
            if (child.started) return Goto(child, 0);
            return true;
        }
        const uint32_t generation = child.generation;
        if (!child.started && !StartCore(child)) return false;
        if (!Alive(child, generation)) return false;
        return Goto(child, local - child.delay);
    }

    bool RenderSequence(TweenCore& c, const LoopPos& p) {
        SequenceData& s = *c.seq;
        const double length = s.duration;
        const double playhead = p.backward ? length - p.position : p.position;
        // With 2 seconds per loop, a step from 1.9 to 2.1 first moves to 2, then rewinds to 0 and
        // plays to 0.1. Yoyo has no rewind and turns back from 2 to 1.9. A step over several loops
        // finishes the one being left and enters the newest; those between are not played.
        if (p.loop != s.loop) {
            // Play the loop being left out to its end, then set up the new one.
            const bool wasBackward = c.loopType == LoopType::Yoyo && (s.loop & 1);
            if (!MoveSequence(c, wasBackward ? 0.0 : length)) return false;
            if (c.loopType != LoopType::Yoyo) {
                if (!MoveSequence(c, 0.0, /*rewind=*/true)) return false;
                // Below zero, so callbacks placed at time 0 count as passed again in the new loop.
                s.playhead = -1;
            }
            s.loop = p.loop;
        }
        return MoveSequence(c, playhead);
    }

    // Moves a sequence's playhead within its loop. Forwards, callbacks passed on the way run
    // and tweens are moved in order; backwards (yoyo, rewind), tweens are moved in reverse
    // order and callbacks do not run.
    bool MoveSequence(TweenCore& c, double to, bool rewind = false) {
        SequenceData& s = *c.seq;
        const uint32_t generation = c.generation;
        const double from = s.playhead;
        if (!rewind && to >= from) {
            s.playhead = to;
            for (size_t i = 0; i < s.items.size(); ++i) {
                const SequenceItem& item = s.items[i];
                if (!item.slot) {
                    // Open at the near end and closed at the far one: a callback at 1.0 runs in
                    // the move from 0.9 to 1.0 and not in the move that follows.
                    if (from < item.start && item.start <= to) {
                        // A running sequence cannot be edited and a dead one is recycled only
                        // after the pass, so the callback may run in place.
                        item.callback();
                        if (!Alive(c, generation)) return false;
                    }
                    continue;
                }
                if (item.start > to) continue;
                // Limited to the span, so a tween the playhead has passed is moved to its exact
                // end once and then skipped by the next test.
                const double local = std::min(to - item.start, static_cast<double>(item.span));
                if (local == item.lastLocal) continue;
                s.items[i].lastLocal = local;
                // A nested tween that cannot go on, for instance because its target is gone, stops
                // the whole sequence. The failure travels up through Goto, and the root is ended
                // quietly if it still lives.
                if (!GotoNested(At(item.slot), local)) return false;
                if (!Alive(c, generation)) return false;
            }
            return true;
        }
        s.playhead = to;
        // Going in reverse means that where several tweens share a property, the earliest is
        // written last and its value stands.
        for (size_t i = s.items.size(); i-- > 0;) {
            const SequenceItem& item = s.items[i];
            // A tween the playhead has not reached has shown nothing to undo.
            if (!item.slot || item.lastLocal < 0) continue;
            const double local = std::clamp(to - item.start, 0.0, static_cast<double>(item.span));
            if (local == item.lastLocal) continue;
            s.items[i].lastLocal = local;
            if (!GotoNested(At(item.slot), local)) return false;
            if (!Alive(c, generation)) return false;
        }
        return true;
    }

    // One frame of a stepped tween.
    void Step(TweenCore& c, float dt) {
        const uint32_t generation = c.generation;
        // Time left over after the delay is played in the same frame: 0.05 still to wait and a dt
        // of 0.08 leave 0.03 to play.
        if (c.delayLeft > 0) {
            c.delayLeft -= dt;
            if (c.delayLeft > 0) return;
            dt = -c.delayLeft;
            c.delayLeft = 0;
        }
        if (!c.started) {
            if (!StartCore(c)) {
                if (Alive(c, generation)) EndQuietly(c);
                return;
            }
        }
        // Pass has already tested the target this frame, so the test is not repeated. If the tween
        // still lives after a failure, a nested target was gone, and it ends without OnKill.
        if (!Goto(c, c.elapsed + dt, /*checkTarget=*/false)) {
            if (Alive(c, generation)) EndQuietly(c);
            return;
        }
        // Reaching the end retires a root at once; OnComplete has already run inside Goto.
        if (c.complete) KillWithCallback(c);
    }

    // The common case without calls: a single tween that plays and does not end this frame.
    // False leaves the tween untouched for the general Step.
    [[gnu::always_inline]] static bool FastStep(TweenCore& c, float dt) {
        // The lines below repeat the arithmetic of Locate and Goto for the plain case, so a change
        // to either has to be made here as well.
        if (c.isSequence || !c.started || c.delayLeft > 0) return false;
        const double elapsed = c.elapsed + dt;
        // The final step is left to Step, which sees to OnComplete and OnKill. With elapsed below
        // the total, the length is above zero and can be divided by.
        if (!(elapsed < c.total) || elapsed < 0) return false;
        LoopPos p;
        const double length = c.duration;
        if (c.loops == 1) {
            p.position = elapsed;
        } else {
            const double loop = std::floor(elapsed / length);
            p.loop = static_cast<int64_t>(loop);
            p.position = std::clamp(elapsed - loop * length, 0.0, length);
        }
        p.fraction = static_cast<float>(p.position / length);
        p.backward = c.loopType == LoopType::Yoyo && (p.loop & 1);
        c.elapsed = elapsed;
        c.complete = false;
        const uint32_t generation = c.generation;
        RenderValue(c, p);
        // The setter may have killed the tween during the write, hence the second test.
        if (c.callbacks[UpdateCb] && Alive(c, generation)) Invoke(c, UpdateCb, true);
        return true;
    }

    void Pass(float scaledDt, float unscaledDt) {
        const size_t n = active.size(); // tweens made by callbacks start next frame
        for (size_t i = 0; i < n; ++i) {
            TweenCore& c = At(active[i]);
            // Dead tweens stay listed until Compact runs. Nested ones are driven by their
            // sequence, and stepping them here too would move them twice.
            if (c.state != SlotState::Alive || c.parent || c.paused) continue;
            // Tested before the transform is read or written, as the raw pointer is of no use once
            // its object is gone.
            if (c.hasTarget && !ObjectRegistry::IsAlive(c.target)) {
                EndQuietly(c);
                continue;
            }
            const float dt = (c.unscaled ? unscaledDt : scaledDt) * c.timeScale;
            if (!FastStep(c, dt)) Step(c, dt);
        }
        // Slots are recycled nowhere else, so a tween killed outside a pass waits for the next
        // one.
        if (compact) Compact();
    }

    void Compact() {
        compact = false;
        // The list has to drop a slot before it is reused. Create would otherwise list it a second
        // time and the new tween would be stepped twice a frame.
        std::erase_if(active, [&](uint32_t slot) {
            const TweenCore& c = At(slot);
            return c.state != SlotState::Alive || c.parent != 0;
        });
        for (uint32_t slot : dead) {
            TweenCore& c = At(slot);
            // MarkDead has already raised it; letting the reset put it back to 1 could bring old
            // handles back to life.
            const uint32_t generation = c.generation;
            std::unique_ptr<SequenceData> seq = std::move(c.seq);
            c = TweenCore();
            c.generation = generation;
            c.slot = slot;
            // The slot may next serve a plain tween that carries this empty storage along, so
            // isSequence, and not seq, tells what a core is.
            if (seq) {
                seq->Clear(); // keeps its storage for the next sequence
                c.seq = std::move(seq);
            }
            freeSlots.push_back(slot);
        }
        dead.clear();
    }

    // ---- queries --------------------------------------------------------------------------

    template <class Match, class Action>
    int ForEachRoot(Match match, Action action) {
        // Counts the live roots for which action returns true. Nested tweens are passed over, so a
        // sequence cannot be reached through the target of a tween inside it.
        int count = 0;
        const size_t n = active.size(); // tweens made by callbacks on the way are left alone
        for (size_t i = 0; i < n; ++i) {
            TweenCore& c = At(active[i]);
            if (c.state != SlotState::Alive || c.parent || !match(c)) continue;
            if (action(c)) ++count;
        }
        return count;
    }
    static auto TargetMatch(const Object* target) {
        // Index 0 stands for no target and matches nothing. Comparing the owner as well lets a
        // game object select the tweens of its components.
        const ObjectHandle h = target ? target->Handle() : ObjectHandle{};
        return [h](const TweenCore& c) { return h.index != 0 && c.hasTarget && (c.target == h || c.owner == h); };
    }
    // Holds the id by reference, so the matcher must not outlive the caller's id. An empty id
    // matches nothing; otherwise it would select the tweens that were given none.
    static auto IdMatch(const TweenId& id) {
        return [&id](const TweenCore& c) { return !id.Empty() && c.id == id; };
    }
};

// ---- the manager ----------------------------------------------------------------------------

TweenManager::TweenManager() : _impl(std::make_unique<Impl>()) { _impl->serial = ++g_nextSerial; }

// Defaulted here because unique_ptr needs the complete Impl to delete it.
TweenManager::~TweenManager() = default;

void TweenManager::OnAfterUpdate() { _impl->Pass(Time::DeltaTime(), Time::UnscaledDeltaTime()); }

// The list can hold dead and nested tweens until the next compaction, so its size may be too high.
// Paused and delayed roots are counted.
size_t TweenManager::ActiveCount() const {
    size_t n = 0;
    for (uint32_t slot : _impl->active) {
        const TweenCore& c = _impl->At(slot);
        if (c.state == SlotState::Alive && !c.parent) ++n;
    }
    return n;
}

// Slots made so far, in use or free, without the reserved slot 0.
size_t TweenManager::SlotCount() const { return _impl->slotCount - 1; }

namespace {

// Null when there is no manager. Handles and the operations on many tweens then do nothing, while
// the functions that make tweens go through System instead.
TweenManager::Impl* CurrentImpl() {
    TweenManager* m = FindSystem<TweenManager>();
    return m ? &m->Internals() : nullptr;
}

// Handle methods go through here, so a handle to a dead tween or to another manager's tween reads
// as inactive and its setters do nothing. Use the pointer at once and do not keep it, since the
// slot can be recycled.
TweenCore* Resolve(const TweenRef& r) {
    if (r.manager == 0) return nullptr;
    TweenManager::Impl* impl = CurrentImpl();
    return impl ? impl->Find(r) : nullptr;
}

void SetTargetOf(TweenCore& c, const Object* target) {
    c.hasTarget = target != nullptr;
    c.target = target ? target->Handle() : ObjectHandle{};
    c.owner = {};
    // Records the game object behind a component for TargetMatch. Whether the tween may go on is
    // decided by target alone.
    if (const auto* component = dynamic_cast<const Component*>(target)) c.owner = component->GetGameObject().Handle();
}

} // namespace

// ---- handles --------------------------------------------------------------------------------

bool TweenHandle::IsActive() const { return Resolve(_ref) != nullptr; }

// A tween waiting out its delay counts as playing.
bool TweenHandle::IsPlaying() const {
    const TweenCore* c = Resolve(_ref);
    return c && !c->paused;
}

bool TweenHandle::IsSequence() const {
    const TweenCore* c = Resolve(_ref);
    return c && c->isSequence;
}

bool TweenHandle::IsNested() const {
    const TweenCore* c = Resolve(_ref);
    return c && c->parent != 0;
}

// Leaves out the delay, and gives -1 for endless loops and 0 for a dead tween.
float TweenHandle::Duration(bool includeLoops) const {
    const TweenCore* c = Resolve(_ref);
    if (!c) return 0;
    if (!includeLoops) return TweenManager::Impl::Length(*c);
    const double total = TweenManager::Impl::Total(*c);
    return std::isinf(total) ? -1.0f : static_cast<float>(total);
}

// Without loops this is the time in playing order, so it rises in backward Yoyo loops too.
float TweenHandle::Elapsed(bool includeLoops) const {
    const TweenCore* c = Resolve(_ref);
    if (!c) return 0;
    if (includeLoops) return static_cast<float>(c->elapsed);
    return TweenManager::Impl::Locate(*c, c->elapsed).fraction * TweenManager::Impl::Length(*c);
}

int TweenHandle::CompletedLoops() const {
    const TweenCore* c = Resolve(_ref);
    if (!c) return 0;
    const auto p = TweenManager::Impl::Locate(*c, c->elapsed);
    // Locate keeps a finished tween on its last loop, so three finished loops come back as loop 2
    // and need the extra one.
    return static_cast<int>(p.done ? p.loop + 1 : p.loop);
}

float TweenHandle::TimeScale() const {
    const TweenCore* c = Resolve(_ref);
    return c ? c->timeScale : 0.0f;
}

void TweenHandle::Kill(bool complete) const {
    TweenCore* c = Resolve(_ref);
    if (!c) return;
    // The sequence still refers to the slot and plays it at a fixed place, so a nested tween
    // cannot go alone.
    if (c->parent) {
        EngineLog::Warning("A tween inside a sequence cannot be killed on its own; kill the sequence.");
        return;
    }
    // CurrentImpl is not null here, or Resolve would have failed.
    CurrentImpl()->KillRoot(*c, complete);
}

void TweenHandle::Complete() const {
    TweenCore* c = Resolve(_ref);
    if (!c) return;
    if (c->parent) {
        EngineLog::Warning("A tween inside a sequence cannot be completed on its own; complete the sequence.");
        return;
    }
    CurrentImpl()->CompleteRoot(*c);
}

void TweenHandle::DoSetEase(Ease ease, float overshoot) {
    if (TweenCore* c = Resolve(_ref)) {
        c->ease = ease;
        c->overshoot = overshoot;
    }
}

void TweenHandle::DoSetLoops(int loops, LoopType type) {
    TweenCore* c = Resolve(_ref);
    if (!c) return;
    // 0 becomes 1, and any negative count becomes -1, the value that stands for endless.
    c->loops = loops < 0 ? -1 : std::max(loops, 1);
    c->loopType = type;
    TweenManager::Impl::Retotal(*c);
}

void TweenHandle::DoSetDelay(float seconds) {
    TweenCore* c = Resolve(_ref);
    // Once a tween has started its delay is spent, so a late call is ignored.
    if (!c || c->started) return;
    c->delay = std::isfinite(seconds) ? std::max(seconds, 0.0f) : 0.0f;
    c->delayLeft = c->delay;
}

void TweenHandle::DoSetUpdate(bool independentOfTimeScale) {
    if (TweenCore* c = Resolve(_ref)) c->unscaled = independentOfTimeScale;
}

void TweenHandle::DoSetTimeScale(float scale) {
    // A scale of 0 holds the tween still without marking it paused, and negative values count as
    // 0.
    if (TweenCore* c = Resolve(_ref)) c->timeScale = std::isfinite(scale) ? std::max(scale, 0.0f) : 1.0f;
}

void TweenHandle::DoSetId(TweenId id) {
    if (TweenCore* c = Resolve(_ref)) c->id = std::move(id);
}

void TweenHandle::DoSetTarget(const Object* target) {
    if (TweenCore* c = Resolve(_ref)) {
        if (c->prop != Prop::Custom && c->prop != Prop::None) return; // transform tweens keep their transform
        SetTargetOf(*c, target);
    }
}

void TweenHandle::DoSetCallback(int which, std::function<void()> callback) {
    if (TweenCore* c = Resolve(_ref)) c->callbacks[which] = std::move(callback);
}

void TweenHandle::DoSetPaused(bool paused) {
    if (TweenCore* c = Resolve(_ref)) c->paused = paused;
}

Tween& Tween::SetRelative(bool relative) {
    // Ignored once started, because Startup has already worked the flag into the end value.
    if (TweenCore* c = Resolve(_ref); c && !c->isSequence && !c->started) c->relative = relative;
    return *this;
}

Tween& Tween::SetSnapping(bool snapping) {
    if (TweenCore* c = Resolve(_ref); c && !c->isSequence) c->snapping = snapping;
    return *this;
}

namespace {

void ApplyFrom(const TweenRef& ref, glm::vec4 value, bool isQuat) {
    TweenCore* c = Resolve(ref);
    if (!c || c->isSequence || c->started) return;
    // Kept as a quaternion, the form Startup expects for the starting value of a rotation.
    if (IsRotation(c->prop)) {
        if (!isQuat) value = PackQuat(QuaternionFromEuler(glm::vec3(value)));
    } else if (c->prop == Prop::LocalX) {
        value = glm::vec4(value.x, 0, 0, 0);
    }
    c->from = value;
    c->hasFrom = true;
    TweenManager::Impl& impl = *CurrentImpl();
    // Shown at once rather than when the tween starts, so the object does not sit at its old value
    // during a delay.
    if (impl.TargetAlive(*c)) TweenManager::Impl::Write(*c, TweenManager::Impl::Rounded(*c, value));
}

} // namespace

Tween& Tween::From(float value) {
    ApplyFrom(_ref, glm::vec4(value, 0, 0, 0), false);
    return *this;
}
Tween& Tween::From(const glm::vec2& value) {
    ApplyFrom(_ref, glm::vec4(value, 0, 0), false);
    return *this;
}
Tween& Tween::From(const glm::vec3& value) {
    ApplyFrom(_ref, glm::vec4(value, 0), false);
    return *this;
}
Tween& Tween::From(const glm::quat& value) {
    ApplyFrom(_ref, PackQuat(value), true);
    return *this;
}
Tween& Tween::From(const Color& value) {
    ApplyFrom(_ref, glm::vec4(value.r, value.g, value.b, value.a), false);
    return *this;
}

// ---- sequences ------------------------------------------------------------------------------

namespace {

TweenCore* EditableSequence(const TweenRef& ref) {
    TweenCore* s = Resolve(ref);
    if (!s || !s->isSequence) return nullptr;
    if (s->started || s->parent) {
        // Its length is fixed once it plays or sits inside another sequence.
        EngineLog::Error("A sequence cannot change once it has started or joined another sequence.");
        return nullptr;
    }
    return s;
}

void AddItem(SequenceData& data, SequenceItem item) {
    // Searching for the first later start puts the new item after its equals, so a callback added
    // ahead of a tween at the same time also runs ahead of it.
    auto at = std::upper_bound(data.items.begin(), data.items.end(), item.start,
                               [](float t, const SequenceItem& i) { return t < i.start; });
    data.items.insert(at, std::move(item));
}

bool AddTween(const TweenRef& sequence, float at, const TweenHandle& tween) {
    TweenCore* s = EditableSequence(sequence);
    if (!s) return false;
    TweenManager::Impl& impl = *CurrentImpl();
    TweenCore* child = impl.Find(tween.Raw());
    if (!child) {
        EngineLog::Error("An inactive tween cannot be added to a sequence.");
        return false;
    }
    // Together with EditableSequence this rules out cycles: a sequence inside another has a parent
    // and cannot take tweens, so none can end up inside itself.
    if (child == s || child->parent || child->started) {
        EngineLog::Error("A tween can join one sequence only, before it has started.");
        return false;
    }
    // An endless child has no finite span to reserve on the timeline.
    if (child->loops < 0 && TweenManager::Impl::Length(*child) > 0) {
        EngineLog::Error("A tween with endless loops cannot join a sequence.");
        return false;
    }
    SequenceData& data = *s->seq;
    SequenceItem item;
    item.start = std::max(at, 0.0f);
    item.span = TweenManager::Impl::Span(*child);
    item.slot = tween.Raw().slot;
    // From here on Pass ignores the tween and MoveSequence drives it.
    child->parent = sequence.slot;
    child->delayLeft = 0; // the sequence plays the delay as part of the tween's span
    impl.compact = true;
    data.lastStart = item.start;
    // Grows only when the tween ends beyond the present end: 1 second placed at 2 in a sequence of
    // 4 leaves it at 4.
    data.duration = std::max(data.duration, item.start + item.span);
    AddItem(data, std::move(item));
    TweenManager::Impl::Retotal(*s);
    return true;
}

} // namespace

Sequence& Sequence::Append(const TweenHandle& tween) {
    // Starts at the sequence's duration, not at the end of the last tween: a tween of 2 seconds
    // and an interval of 0.5 put the next one at 2.5.
    if (TweenCore* s = EditableSequence(_ref)) AddTween(_ref, s->seq->duration, tween);
    return *this;
}

Sequence& Sequence::Join(const TweenHandle& tween) {
    // lastStart belongs to the tween added most recently, through Insert too, even if another
    // starts later on the timeline.
    if (TweenCore* s = EditableSequence(_ref)) AddTween(_ref, s->seq->lastStart, tween);
    return *this;
}

Sequence& Sequence::Insert(float atSeconds, const TweenHandle& tween) {
    AddTween(_ref, std::isfinite(atSeconds) ? atSeconds : 0.0f, tween);
    return *this;
}

Sequence& Sequence::AppendInterval(float seconds) {
    if (TweenCore* s = EditableSequence(_ref); s && std::isfinite(seconds)) {
        // No item is stored. The longer duration alone delays what is appended next or, at the
        // end, OnComplete.
        s->seq->duration += std::max(seconds, 0.0f);
        TweenManager::Impl::Retotal(*s);
    }
    return *this;
}

Sequence& Sequence::PrependInterval(float seconds) {
    TweenCore* s = EditableSequence(_ref);
    if (!s || !std::isfinite(seconds) || seconds <= 0) return *this;
    // All starts shift by the same amount, so the items stay sorted. lastStart shifts as well, or
    // a later Join would miss its partner.
    for (SequenceItem& item : s->seq->items) item.start += seconds;
    s->seq->duration += seconds;
    s->seq->lastStart += seconds;
    TweenManager::Impl::Retotal(*s);
    return *this;
}

Sequence& Sequence::AppendCallback(std::function<void()> callback) {
    // A callback takes no time, so a tween appended afterwards starts at the same moment.
    if (TweenCore* s = EditableSequence(_ref)) return InsertCallback(s->seq->duration, std::move(callback));
    return *this;
}

Sequence& Sequence::InsertCallback(float atSeconds, std::function<void()> callback) {
    TweenCore* s = EditableSequence(_ref);
    if (!s || !callback) return *this;
    SequenceItem item;
    item.start = std::isfinite(atSeconds) ? std::max(atSeconds, 0.0f) : 0.0f;
    item.callback = std::move(callback);
    // A callback placed past the end extends the sequence; the playhead would otherwise stop short
    // of it and it would not run.
    s->seq->duration = std::max(s->seq->duration, item.start);
    AddItem(*s->seq, std::move(item));
    TweenManager::Impl::Retotal(*s);
    return *this;
}

// ---- making tweens --------------------------------------------------------------------------

namespace {

// A duration of 0 is allowed: the total is then 0 and a single tween ends on the first step after
// its delay.
float SafeDuration(float seconds) { return std::isfinite(seconds) ? std::max(seconds, 0.0f) : 0.0f; }

// Stores the end value but reads nothing from the transform's value, which waits for Startup. The
// target handle guards the raw pointer, as it is tested before the tween is stepped.
uint32_t NewTransformTween(Prop prop, Transform& transform, const glm::vec4& end, float duration) {
    TweenManager::Impl& impl = System<TweenManager>().Internals();
    const uint32_t slot = impl.Create();
    TweenCore& c = impl.At(slot);
    c.prop = prop;
    c.kind = ValueKind::Vec3;
    c.transform = &transform;
    c.end = end;
    c.duration = SafeDuration(duration);
    TweenManager::Impl::Retotal(c);
    c.hasTarget = true;
    c.target = transform.Handle();
    c.owner = transform.GetGameObject().Handle();
    return slot;
}

Tween MakeTransformTween(Prop prop, Transform& transform, const glm::vec4& end, float duration) {
    const uint32_t slot = NewTransformTween(prop, transform, end, duration);
    return Tween(System<TweenManager>().Internals().RefOf(slot));
}

Tween MakeRotation(Prop prop, Transform& transform, const glm::vec4& end, float duration, RotateMode mode, bool isQuat) {
    TweenManager::Impl& impl = System<TweenManager>().Internals();
    const uint32_t slot = NewTransformTween(prop, transform, end, duration);
    TweenCore& c = impl.At(slot);
    c.rotateMode = mode;
    // Tells Startup whether end holds a packed quaternion or Euler angles.
    c.endIsQuat = isQuat;
    return Tween(impl.RefOf(slot));
}

} // namespace

Tween TweenDetail::MakeValue(ValueKind kind, Getter getter, Setter setter, const glm::vec4& end, float duration,
                             const Object* target) {
    TweenManager::Impl& impl = System<TweenManager>().Internals();
    const uint32_t slot = impl.Create();
    TweenCore& c = impl.At(slot);
    c.prop = Prop::Custom;
    c.kind = kind;
    c.getter = std::move(getter);
    c.setter = std::move(setter);
    c.end = end;
    c.duration = SafeDuration(duration);
    TweenManager::Impl::Retotal(c);
    // Without a target nothing ends the tween when an object goes away, so whatever the getter and
    // setter refer to has to outlive it.
    if (target) SetTargetOf(c, target);
    return Tween(impl.RefOf(slot));
}

Sequence Tweens::Sequence() {
    TweenManager::Impl& impl = System<TweenManager>().Internals();
    const uint32_t slot = impl.Create();
    TweenCore& c = impl.At(slot);
    c.isSequence = true;
    c.prop = Prop::None;
    // A recycled slot may bring cleared storage along, whose capacity is used again.
    if (c.seq)
        c.seq->Clear();
    else
        c.seq = std::make_unique<SequenceData>();
    TweenManager::Impl::Retotal(c);
    // Qualified because Sequence on its own would name this function.
    return Platform::Sequence(impl.RefOf(slot));
}

Tween DOMove(Transform& transform, const glm::vec3& to, float duration) {
    return MakeTransformTween(Prop::Position, transform, glm::vec4(to, 0), duration);
}
Tween DOLocalMove(Transform& transform, const glm::vec3& to, float duration) {
    return MakeTransformTween(Prop::LocalPosition, transform, glm::vec4(to, 0), duration);
}
// Just x of the end value counts; y and z stay free for other code to move during the tween.
Tween DOLocalMoveX(Transform& transform, float to, float duration) {
    return MakeTransformTween(Prop::LocalX, transform, glm::vec4(to, 0, 0, 0), duration);
}
Tween DOScale(Transform& transform, const glm::vec3& to, float duration) {
    return MakeTransformTween(Prop::Scale, transform, glm::vec4(to, 0), duration);
}
Tween DOScale(Transform& transform, float to, float duration) { return DOScale(transform, glm::vec3(to), duration); }
Tween DORotate(Transform& transform, const glm::vec3& to, float duration, RotateMode mode) {
    return MakeRotation(Prop::Rotation, transform, glm::vec4(to, 0), duration, mode, false);
}
Tween DOLocalRotate(Transform& transform, const glm::vec3& to, float duration, RotateMode mode) {
    return MakeRotation(Prop::LocalRotation, transform, glm::vec4(to, 0), duration, mode, false);
}
// Fast mode with a quaternion end takes the shorter way round.
Tween DORotateQuaternion(Transform& transform, const glm::quat& to, float duration) {
    return MakeRotation(Prop::Rotation, transform, PackQuat(to), duration, RotateMode::Fast, true);
}
Tween DOLocalRotateQuaternion(Transform& transform, const glm::quat& to, float duration) {
    return MakeRotation(Prop::LocalRotation, transform, PackQuat(to), duration, RotateMode::Fast, true);
}

// ---- operations on many -------------------------------------------------------------------

int Tweens::Kill(const Object* target, bool complete) {
    TweenManager::Impl* impl = CurrentImpl();
    if (!impl || !target) return 0;
    // The count covers roots only. Tweens that OnKill creates meanwhile are not visited.
    return impl->ForEachRoot(TweenManager::Impl::TargetMatch(target), [&](TweenCore& c) {
        impl->KillRoot(c, complete);
        return true;
    });
}

int Tweens::Kill(const TweenId& id, bool complete) {
    TweenManager::Impl* impl = CurrentImpl();
    if (!impl) return 0;
    return impl->ForEachRoot(TweenManager::Impl::IdMatch(id), [&](TweenCore& c) {
        impl->KillRoot(c, complete);
        return true;
    });
}

int Tweens::Complete(const Object* target) {
    TweenManager::Impl* impl = CurrentImpl();
    if (!impl || !target) return 0;
    // Endless tweens cannot complete, so they are neither ended nor counted, unlike in Kill, which
    // ends them anyway.
    return impl->ForEachRoot(TweenManager::Impl::TargetMatch(target), [&](TweenCore& c) { return impl->CompleteRoot(c); });
}

int Tweens::Complete(const TweenId& id) {
    TweenManager::Impl* impl = CurrentImpl();
    if (!impl) return 0;
    return impl->ForEachRoot(TweenManager::Impl::IdMatch(id), [&](TweenCore& c) { return impl->CompleteRoot(c); });
}

int Tweens::KillAll(bool complete) {
    TweenManager::Impl* impl = CurrentImpl();
    if (!impl) return 0;
    // Paused tweens are ended too, while those created by the callbacks this triggers survive.
    return impl->ForEachRoot([](const TweenCore&) { return true; }, [&](TweenCore& c) {
        impl->KillRoot(c, complete);
        return true;
    });
}

bool Tweens::IsTweening(const Object* target, bool alsoCheckIfPlaying) {
    TweenManager::Impl* impl = CurrentImpl();
    if (!impl || !target) return false;
    const auto match = TweenManager::Impl::TargetMatch(target);
    // Nothing is changed here: the action just returns true so that ForEachRoot counts the match.
    return impl->ForEachRoot([&](const TweenCore& c) { return match(c) && (!alsoCheckIfPlaying || !c.paused); },
                             [](TweenCore&) { return true; }) > 0;
}

bool Tweens::IsTweening(const TweenId& id, bool alsoCheckIfPlaying) {
    TweenManager::Impl* impl = CurrentImpl();
    if (!impl) return false;
    const auto match = TweenManager::Impl::IdMatch(id);
    return impl->ForEachRoot([&](const TweenCore& c) { return match(c) && (!alsoCheckIfPlaying || !c.paused); },
                             [](TweenCore&) { return true; }) > 0;
}

size_t Tweens::ActiveCount() {
    TweenManager* m = FindSystem<TweenManager>();
    return m ? m->ActiveCount() : 0;
}

} // namespace Platform
