#pragma once
// Tweens: a value that moves from where it is to an end value over a duration, along an easing
// curve; sequences of them; loops. The tween manager (TweenManager.h) steps them once per frame,
// after the routines.
//
//   DOLocalMoveX(coins, x - 300, 0.75f).SetSnapping().SetEase(Ease::OutBack).OnComplete(Park);
//   Sequence swing = Tweens::Sequence();
//   swing.Append(DORotate(car, {0, -20, 0}, 3.5f).SetEase(Ease::InOutQuad))
//        .Append(DORotate(car, {0, 20, 0}, 3.5f).SetEase(Ease::InOutQuad))
//        .SetLoops(-1);
//
// Start values are read when a tween starts (after its delay), so a delayed tween moves from
// wherever its property is by then. Handles are weak: once a tween is killed or has finished,
// its handle reads inactive and ignores every call. A tween with a target (a component or a
// game object; the DO... helpers set it) ends quietly, without any callback, once that target
// is destroyed. Callbacks may create and kill tweens, the running one included.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <functional>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/core/Color.h"
#include "platform/core/Object.h"
#include "platform/motion/Ease.h"

namespace Platform {

class Transform;
class Sequence;

enum class LoopType : uint8_t {
    Restart,     // each loop starts again from the start value
    Yoyo,        // every second loop plays backwards
    Incremental, // each loop continues from where the last one ended
};

enum class RotateMode : uint8_t {
    Fast,          // to the end orientation the shortest way
    FastBeyond360, // through the Euler angles, so turns of more than 360 degrees are kept
    WorldAxisAdd,  // by the Euler amount about the world axes
    LocalAxisAdd,  // by the Euler amount about the object's own axes
};

// What a tween can be found and killed by besides its target: a number, a text or an object.
class TweenId {
public:
    TweenId() = default;
    TweenId(std::nullptr_t) {}
    template <class I>
        requires std::is_integral_v<I>
    TweenId(I value) : _kind(Kind::Number), _number(static_cast<int64_t>(value)) {}
    TweenId(std::string text) : _kind(Kind::Text), _text(std::move(text)) {}
    TweenId(const char* text) : _kind(text ? Kind::Text : Kind::None), _text(text ? text : "") {}
    TweenId(const Object* object) : _kind(object ? Kind::Handle : Kind::None), _handle(object ? object->Handle() : ObjectHandle{}) {}

    bool Empty() const { return _kind == Kind::None; }
    bool operator==(const TweenId& other) const {
        if (_kind != other._kind) return false;
        switch (_kind) {
        case Kind::None: return true;
        case Kind::Number: return _number == other._number;
        case Kind::Text: return _text == other._text;
        case Kind::Handle: return _handle == other._handle;
        }
        return false;
    }

private:
    enum class Kind : uint8_t { None, Number, Text, Handle };
    Kind _kind = Kind::None;
    int64_t _number = 0;
    std::string _text;
    ObjectHandle _handle;
};

struct TweenRef {
    uint32_t slot = 0;
    uint32_t generation = 0;
    uint32_t manager = 0; // which tween manager (each engine has its own)
    bool operator==(const TweenRef&) const = default;
};

// The part of a tween handle shared by single tweens and sequences.
class TweenHandle {
public:
    TweenHandle() = default;

    // Alive: not killed, not finished. A tween inside a sequence is alive while the sequence is.
    bool IsActive() const;
    // Alive and not paused.
    bool IsPlaying() const;
    bool IsSequence() const;
    bool IsNested() const; // part of a sequence: the sequence drives it
    // Seconds of one loop, or of all loops (-1 for endless loops); 0 for an inactive handle.
    float Duration(bool includeLoops = true) const;
    // Seconds played so far, without the delay.
    float Elapsed(bool includeLoops = true) const;
    int CompletedLoops() const;
    float TimeScale() const;

    // Ends the tween. With complete, it first jumps to its end and runs its completion callback
    // (endless loops cannot complete and are only killed). OnKill runs in both cases.
    void Kill(bool complete = false) const;
    // Jumps to the end, runs OnComplete, and ends the tween (OnKill too). Endless loops cannot
    // complete: for them this does nothing.
    void Complete() const;

    explicit operator bool() const { return IsActive(); }
    bool operator==(const TweenHandle& other) const { return _ref == other._ref; }
    const TweenRef& Raw() const { return _ref; }

protected:
    enum Callback : int { UpdateCallback = 0, StartCallback = 1, CompleteCallback = 2, KillCallback = 3 };
    explicit TweenHandle(TweenRef ref) : _ref(ref) {}
    void DoSetEase(Ease ease, float overshoot);
    void DoSetLoops(int loops, LoopType type);
    void DoSetDelay(float seconds);
    void DoSetUpdate(bool independentOfTimeScale);
    void DoSetTimeScale(float scale);
    void DoSetId(TweenId id);
    void DoSetTarget(const Object* target);
    void DoSetCallback(int which, std::function<void()> callback);
    void DoSetPaused(bool paused);

    TweenRef _ref;
};

// Settings shared by tweens and sequences; each returns the handle for chaining.
template <class Self>
class TweenSettings : public TweenHandle {
public:
    using TweenHandle::TweenHandle;

    Self& SetEase(Ease ease, float overshoot = DefaultOvershoot) { DoSetEase(ease, overshoot); return Me(); }
    // loops = -1 repeats without end.
    Self& SetLoops(int loops, LoopType type = LoopType::Restart) { DoSetLoops(loops, type); return Me(); }
    // Seconds before the tween starts (once, not per loop).
    Self& SetDelay(float seconds) { DoSetDelay(seconds); return Me(); }
    // true: runs on real time, unaffected by the game's time scale.
    Self& SetUpdate(bool independentOfTimeScale) { DoSetUpdate(independentOfTimeScale); return Me(); }
    // This tween's own speed factor, on top of the game's time scale.
    Self& SetTimeScale(float scale) { DoSetTimeScale(scale); return Me(); }
    Self& SetId(TweenId id) { DoSetId(std::move(id)); return Me(); }
    // The object the tween belongs to: found and killed by it, and ended quietly when it is gone.
    // Transform tweens keep their transform.
    Self& SetTarget(const Object* target) { DoSetTarget(target); return Me(); }
    // When the tween starts playing (after its delay), before its first update.
    Self& OnStart(std::function<void()> callback) { DoSetCallback(StartCallback, std::move(callback)); return Me(); }
    // After every step that moved the value.
    Self& OnUpdate(std::function<void()> callback) { DoSetCallback(UpdateCallback, std::move(callback)); return Me(); }
    // When the last loop has ended (or the tween was completed).
    Self& OnComplete(std::function<void()> callback) { DoSetCallback(CompleteCallback, std::move(callback)); return Me(); }
    // When the tween ends for any reason but the loss of its target.
    Self& OnKill(std::function<void()> callback) { DoSetCallback(KillCallback, std::move(callback)); return Me(); }
    Self& Pause() { DoSetPaused(true); return Me(); }
    Self& Play() { DoSetPaused(false); return Me(); }

private:
    Self& Me() { return static_cast<Self&>(*this); }
};

class Tween : public TweenSettings<Tween> {
public:
    Tween() = default;
    Tween(const Sequence& sequence);
    explicit Tween(TweenRef ref) : TweenSettings(ref) {}

    // The end value is an amount added to the start value (rotations: Euler degrees added).
    Tween& SetRelative(bool relative = true);
    // Values are rounded to whole units.
    Tween& SetSnapping(bool snapping = true);
    // Starts from this value instead of the current one, and shows it at once.
    Tween& From(float value);
    Tween& From(int value) { return From(static_cast<float>(value)); }
    Tween& From(const glm::vec2& value);
    Tween& From(const glm::vec3& value); // rotations: Euler degrees
    Tween& From(const glm::quat& value);
    Tween& From(const Color& value);
};

// Tweens and callbacks on one timeline. A sequence plays linearly (its ease is not used) and
// loops with Restart or Yoyo (Incremental restarts); backwards it moves its tweens but runs no
// callbacks.
class Sequence : public TweenSettings<Sequence> {
public:
    Sequence() = default;
    explicit Sequence(TweenRef ref) : TweenSettings(ref) {}

    // A tween or sequence joins at the end. Configure it first: its duration, delay and loops
    // are taken when it is added. A tween that already started, is endless, or belongs to a
    // sequence is refused (with an error in the log). Sequences cannot change once started.
    Sequence& Append(const TweenHandle& tween);
    // Starts together with the last tween added.
    Sequence& Join(const TweenHandle& tween);
    // Starts at this time of the sequence.
    Sequence& Insert(float atSeconds, const TweenHandle& tween);
    Sequence& AppendInterval(float seconds);
    // Moves everything already in the sequence later by this time.
    Sequence& PrependInterval(float seconds);
    Sequence& AppendCallback(std::function<void()> callback);
    Sequence& InsertCallback(float atSeconds, std::function<void()> callback);
};

inline Tween::Tween(const Sequence& sequence) : TweenSettings(sequence.Raw()) {}

namespace TweenDetail {

enum class ValueKind : uint8_t { Float, Int, Vec2, Vec3, Vec4 };
using Getter = std::function<glm::vec4()>;
using Setter = std::function<void(const glm::vec4&)>;

template <class T>
struct ValueTraits;
template <>
struct ValueTraits<float> {
    static constexpr ValueKind kind = ValueKind::Float;
    static glm::vec4 Pack(float v) { return {v, 0, 0, 0}; }
    static float Unpack(const glm::vec4& v) { return v.x; }
};
template <>
struct ValueTraits<int> {
    static constexpr ValueKind kind = ValueKind::Int; // the manager rounds before unpacking
    static glm::vec4 Pack(int v) { return {static_cast<float>(v), 0, 0, 0}; }
    // A float near the int limits can round past them (2147483647 packs as 2^31): hold it in range.
    static int Unpack(const glm::vec4& v) {
        return static_cast<int>(std::clamp<double>(v.x, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    }
};
template <>
struct ValueTraits<glm::vec2> {
    static constexpr ValueKind kind = ValueKind::Vec2;
    static glm::vec4 Pack(const glm::vec2& v) { return {v, 0, 0}; }
    static glm::vec2 Unpack(const glm::vec4& v) { return {v.x, v.y}; }
};
template <>
struct ValueTraits<glm::vec3> {
    static constexpr ValueKind kind = ValueKind::Vec3;
    static glm::vec4 Pack(const glm::vec3& v) { return {v, 0}; }
    static glm::vec3 Unpack(const glm::vec4& v) { return {v.x, v.y, v.z}; }
};
template <>
struct ValueTraits<glm::vec4> {
    static constexpr ValueKind kind = ValueKind::Vec4;
    static glm::vec4 Pack(const glm::vec4& v) { return v; }
    static glm::vec4 Unpack(const glm::vec4& v) { return v; }
};
template <>
struct ValueTraits<Color> {
    static constexpr ValueKind kind = ValueKind::Vec4;
    static glm::vec4 Pack(const Color& c) { return {c.r, c.g, c.b, c.a}; }
    static Color Unpack(const glm::vec4& v) { return {v.x, v.y, v.z, v.w}; }
};

Tween MakeValue(ValueKind kind, Getter getter, Setter setter, const glm::vec4& end, float duration, const Object* target);

} // namespace TweenDetail

namespace Tweens {

// A value tween through a getter and a setter; the value type is the getter's (float, int,
// glm::vec2/3/4 or Color). Without SetTarget it has no target: the setter must stay valid for
// as long as the tween runs.
template <class G, class S>
Tween To(G getter, S setter, std::decay_t<std::invoke_result_t<G&>> end, float duration) {
    using T = std::decay_t<std::invoke_result_t<G&>>;
    using Traits = TweenDetail::ValueTraits<T>;
    return TweenDetail::MakeValue(
        Traits::kind, [g = std::move(getter)]() mutable { return Traits::Pack(g()); },
        [s = std::move(setter)](const glm::vec4& v) mutable { s(Traits::Unpack(v)); }, Traits::Pack(end), duration, nullptr);
}

// An empty sequence, ready for Append.
Platform::Sequence Sequence();

// Operations on every running tween (not part of a sequence) with this target or id. With a
// game object as target they also reach the tweens of its components. They return how many
// tweens they ended.
int Kill(const Object* target, bool complete = false);
int Kill(const TweenId& id, bool complete = false);
int Complete(const Object* target);
int Complete(const TweenId& id);
int KillAll(bool complete = false);
bool IsTweening(const Object* target, bool alsoCheckIfPlaying = false);
bool IsTweening(const TweenId& id, bool alsoCheckIfPlaying = false);
// Running tweens and sequences, not counting those inside sequences.
size_t ActiveCount();

} // namespace Tweens

// Transform tweens; the transform is the target.
Tween DOMove(Transform& transform, const glm::vec3& to, float duration);
Tween DOLocalMove(Transform& transform, const glm::vec3& to, float duration);
Tween DOLocalMoveX(Transform& transform, float to, float duration);
// to: Euler degrees (an amount for the *AxisAdd modes).
Tween DORotate(Transform& transform, const glm::vec3& to, float duration, RotateMode mode = RotateMode::Fast);
Tween DOLocalRotate(Transform& transform, const glm::vec3& to, float duration, RotateMode mode = RotateMode::Fast);
Tween DORotateQuaternion(Transform& transform, const glm::quat& to, float duration);
Tween DOLocalRotateQuaternion(Transform& transform, const glm::quat& to, float duration);
Tween DOScale(Transform& transform, const glm::vec3& to, float duration);
Tween DOScale(Transform& transform, float to, float duration);

// Tweens of UI and other components, written against their public members and accessors only:
// `color` (a Color) for DOColor and DOFade, FillAmount() / SetFillAmount() for DOFillAmount,
// `anchoredPosition` (a glm::vec2) for DOAnchorPos / DOAnchorPosX. The component is the target.
template <class C>
    requires std::is_base_of_v<Object, C>
Tween DOColor(C& component, const Color& to, float duration) {
    using Traits = TweenDetail::ValueTraits<Color>;
    C* c = &component; // the manager checks the target before every call
    return TweenDetail::MakeValue(
        TweenDetail::ValueKind::Vec4, [c] { return Traits::Pack(c->color); },
        [c](const glm::vec4& v) { c->color = Traits::Unpack(v); }, Traits::Pack(to), duration, c);
}
// Only the alpha of the colour.
template <class C>
    requires std::is_base_of_v<Object, C>
Tween DOFade(C& component, float alpha, float duration) {
    C* c = &component;
    return TweenDetail::MakeValue(
        TweenDetail::ValueKind::Float, [c] { return glm::vec4(c->color.a, 0, 0, 0); },
        [c](const glm::vec4& v) { c->color.a = v.x; }, glm::vec4(alpha, 0, 0, 0), duration, c);
}
template <class C>
    requires std::is_base_of_v<Object, C>
Tween DOFillAmount(C& component, float amount, float duration) {
    C* c = &component;
    return TweenDetail::MakeValue(
        TweenDetail::ValueKind::Float, [c] { return glm::vec4(c->FillAmount(), 0, 0, 0); },
        [c](const glm::vec4& v) { c->SetFillAmount(v.x); }, glm::vec4(amount, 0, 0, 0), duration, c);
}
template <class C>
    requires std::is_base_of_v<Object, C>
Tween DOAnchorPos(C& rect, const glm::vec2& to, float duration) {
    C* c = &rect;
    return TweenDetail::MakeValue(
        TweenDetail::ValueKind::Vec2, [c] { return glm::vec4(c->anchoredPosition, 0, 0); },
        [c](const glm::vec4& v) { c->anchoredPosition = glm::vec2(v.x, v.y); }, glm::vec4(to, 0, 0), duration, c);
}
// Only x moves; y is left to whatever else sets it meanwhile.
template <class C>
    requires std::is_base_of_v<Object, C>
Tween DOAnchorPosX(C& rect, float to, float duration) {
    C* c = &rect;
    return TweenDetail::MakeValue(
        TweenDetail::ValueKind::Float, [c] { return glm::vec4(c->anchoredPosition.x, 0, 0, 0); },
        [c](const glm::vec4& v) { c->anchoredPosition.x = v.x; }, glm::vec4(to, 0, 0, 0), duration, c);
}

// Shorthands for Tweens::Kill / Tweens::Complete on one target.
inline int DOKill(const Object& target, bool complete = false) { return Tweens::Kill(&target, complete); }
inline int DOComplete(const Object& target) { return Tweens::Complete(&target); }

} // namespace Platform
