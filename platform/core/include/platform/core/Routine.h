#pragma once
// Routines: C++20 coroutines that yield wait instructions, resumed by the engine's scheduler.
//
//   Routine Blink(float period) {            // take parameters by value
//       for (;;) {
//           co_yield WaitForSeconds(period);
//           Toggle();
//       }
//   }
//
// A routine yields: `nullptr` or NextFrame() (resume next frame), WaitForSeconds (scaled game
// time), WaitForSecondsRealtime, WaitForEndOfFrame, WaitForFixedUpdate, WaitUntil / WaitWhile
// (a predicate tested once per frame), another Routine (run it to its end first), or WaitAll /
// WaitAny over several routines that run side by side:
//
//   co_yield WaitAll(FadeOut(), MoveAway());     // both to their ends
//   co_yield WaitAny(Timeout(2), TapAnywhere()); // the first to end; the other is stopped
//
// Never make a capturing lambda a coroutine: its captures die at the first suspension.
// A Routine is move-only and has exactly one resumer. Calling a routine function only makes the
// routine: it runs once it is started or yielded, so a routine left unused is a compile error.
// Wait instructions that hold routines or a predicate are not trivially destructible: with a
// compiler other than clang build them in a named local and yield std::move(it).
#include <concepts>
#include "platform/core/Coroutine.h"
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace Platform {

class Routine;
using RoutineId = uint64_t;

class WaitInstruction {
public:
    enum class Kind { NextFrame, Seconds, RealSeconds, EndOfFrame, FixedUpdate, Until, Nested, All, Any };

    // The routines of a WaitAll / WaitAny: new ones the wait starts (and owns), or running ones
    // by id (a stopped or unknown id counts as ended).
    struct Group {
        std::vector<Routine> routines;
        std::vector<RoutineId> running;
    };

    WaitInstruction() = default;
    static WaitInstruction Make(Kind kind, float seconds = 0) {
        WaitInstruction w;
        w._kind = kind;
        w._seconds = seconds;
        return w;
    }
    static WaitInstruction Predicate(std::function<bool()> done) {
        WaitInstruction w;
        w._kind = Kind::Until;
        w._predicate = std::move(done);
        return w;
    }
    static WaitInstruction NestedRoutine(Routine routine);
    // All or Any over `group`.
    static WaitInstruction Joined(Kind kind, Group group);

    Kind GetKind() const { return _kind; }
    float Seconds() const { return _seconds; }
    const std::function<bool()>& Condition() const { return _predicate; }
    std::shared_ptr<Routine> TakeNested() { return std::move(_nested); }
    std::shared_ptr<Group> TakeGroup() { return std::move(_group); }

private:
    Kind _kind = Kind::NextFrame;
    float _seconds = 0;
    std::function<bool()> _predicate;
    std::shared_ptr<Routine> _nested;
    std::shared_ptr<Group> _group;
};

inline WaitInstruction NextFrame() { return WaitInstruction::Make(WaitInstruction::Kind::NextFrame); }
inline WaitInstruction WaitForSeconds(float s) { return WaitInstruction::Make(WaitInstruction::Kind::Seconds, s); }
inline WaitInstruction WaitForSecondsRealtime(float s) { return WaitInstruction::Make(WaitInstruction::Kind::RealSeconds, s); }
inline WaitInstruction WaitForEndOfFrame() { return WaitInstruction::Make(WaitInstruction::Kind::EndOfFrame); }
inline WaitInstruction WaitForFixedUpdate() { return WaitInstruction::Make(WaitInstruction::Kind::FixedUpdate); }
inline WaitInstruction WaitUntil(std::function<bool()> p) { return WaitInstruction::Predicate(std::move(p)); }
inline WaitInstruction WaitWhile(std::function<bool()> p) {
    return WaitInstruction::Predicate([p = std::move(p)] { return !p(); });
}

namespace Detail {
std::string ShortTypeName(const std::type_info& type);
}

// Runs the routines side by side (started in the order given, at once) and resumes the caller
// once every one has ended: in the first routine phase (after Update) that sees them ended, which
// is the phase the last one ended in, or at once when all end while starting. They share the
// caller's owner and stop with the caller.
template <std::same_as<Routine>... R>
WaitInstruction WaitAll(R... routines);
// Resumes the caller once the first of them ends; the others are stopped then.
template <std::same_as<Routine>... R>
WaitInstruction WaitAny(R... routines);
WaitInstruction WaitAll(std::vector<Routine> routines);
WaitInstruction WaitAny(std::vector<Routine> routines);
// Routines already running (Component::StartRoutine, RoutineScheduler::Start), by id: the caller
// resumes once all / one of them has ended or was stopped; none of them is stopped by the wait.
WaitInstruction WaitAllOf(std::vector<RoutineId> running);
WaitInstruction WaitAnyOf(std::vector<RoutineId> running);

class [[nodiscard]] Routine {
public:
    struct promise_type {
        promise_type() = default;
        // For member-function routines the object comes first: it names the declaring class.
        // (A free routine whose first parameter is a class object looks the same; standard
        // library types are never taken for a declaring class.)
        template <class Self, class... A>
            requires std::is_class_v<std::remove_cvref_t<Self>>
        explicit promise_type(Self&, A&...) : declaringType(&typeid(std::remove_cvref_t<Self>)) {}

        Routine get_return_object(const char* function = __builtin_FUNCTION()) {
            name = function ? function : "";
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        std::suspend_always yield_value(WaitInstruction w) {
            current = std::move(w);
            return {};
        }
        std::suspend_always yield_value(std::nullptr_t) {
            current = NextFrame();
            return {};
        }
        std::suspend_always yield_value(Routine nested);
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }

        WaitInstruction current;
        std::exception_ptr error;
        const std::type_info* declaringType = nullptr;
        std::string name;
    };

    Routine() = default;
    Routine(Routine&& other) noexcept
        : _handle(std::exchange(other._handle, {})), _declaredBy(std::move(other._declaredBy)),
          _name(std::move(other._name)) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            Destroy();
            _handle = std::exchange(other._handle, {});
            _declaredBy = std::move(other._declaredBy);
            _name = std::move(other._name);
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Destroy(); }

    bool Valid() const { return static_cast<bool>(_handle); }
    explicit operator bool() const { return Valid(); }
    bool Done() const { return !_handle || _handle.done(); }

    // Runs the routine to its next wait. False once it has ended (an exception thrown inside
    // ends it and is written to the engine log).
    bool MoveNext();
    // The instruction of the last step (valid after MoveNext returned true).
    WaitInstruction& Current() { return _handle.promise().current; }

    // Class and function the routine was declared in; the class is known for member functions
    // and may be named for others with DeclaredBy.
    std::string DeclaringType() const;
    // The function's name, or the name given with Named.
    std::string Name() const;
    [[nodiscard]] Routine&& DeclaredBy(std::string typeName) &&;
    Routine& DeclaredBy(std::string typeName) &;
    // Names the routine where the function's name is a poor key (a lambda's "operator()", one
    // function making routines for several purposes). An empty name keeps the function's.
    [[nodiscard]] Routine&& Named(std::string name) &&;
    Routine& Named(std::string name) &;
    // Class name followed by routine name; a routine named with Named and declared by no class
    // is keyed by its name alone. Empty without a routine, or for an unnamed one of no class.
    std::string DefaultKey() const;

private:
    explicit Routine(std::coroutine_handle<promise_type> h) : _handle(h) {}
    void Destroy() {
        if (_handle) _handle.destroy();
        _handle = {};
    }
    std::coroutine_handle<promise_type> _handle;
    std::string _declaredBy;
    std::string _name;
};

inline WaitInstruction WaitInstruction::NestedRoutine(Routine routine) {
    WaitInstruction w;
    w._kind = Kind::Nested;
    w._nested = std::make_shared<Routine>(std::move(routine));
    return w;
}

inline WaitInstruction WaitInstruction::Joined(Kind kind, Group group) {
    WaitInstruction w;
    w._kind = kind;
    w._group = std::make_shared<Group>(std::move(group));
    return w;
}

inline WaitInstruction WaitAll(std::vector<Routine> routines) {
    return WaitInstruction::Joined(WaitInstruction::Kind::All, {std::move(routines), {}});
}
inline WaitInstruction WaitAny(std::vector<Routine> routines) {
    return WaitInstruction::Joined(WaitInstruction::Kind::Any, {std::move(routines), {}});
}
namespace Detail {
template <std::same_as<Routine>... R>
std::vector<Routine> RoutineList(R... routines) {
    std::vector<Routine> list;
    list.reserve(sizeof...(R));
    (list.push_back(std::move(routines)), ...);
    return list;
}
} // namespace Detail

template <std::same_as<Routine>... R>
WaitInstruction WaitAll(R... routines) {
    return WaitAll(Detail::RoutineList(std::move(routines)...));
}
template <std::same_as<Routine>... R>
WaitInstruction WaitAny(R... routines) {
    return WaitAny(Detail::RoutineList(std::move(routines)...));
}
inline WaitInstruction WaitAllOf(std::vector<RoutineId> running) {
    return WaitInstruction::Joined(WaitInstruction::Kind::All, {{}, std::move(running)});
}
inline WaitInstruction WaitAnyOf(std::vector<RoutineId> running) {
    return WaitInstruction::Joined(WaitInstruction::Kind::Any, {{}, std::move(running)});
}

inline std::suspend_always Routine::promise_type::yield_value(Routine nested) {
    current = WaitInstruction::NestedRoutine(std::move(nested));
    return {};
}

} // namespace Platform
