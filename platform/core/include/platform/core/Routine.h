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
// (a predicate tested once per frame) or another Routine (run it to its end first).
// Never make a capturing lambda a coroutine: its captures die at the first suspension.
// A Routine is move-only and has exactly one resumer.
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace Platform {

class Routine;

class WaitInstruction {
public:
    enum class Kind { NextFrame, Seconds, RealSeconds, EndOfFrame, FixedUpdate, Until, Nested };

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

    Kind GetKind() const { return _kind; }
    float Seconds() const { return _seconds; }
    const std::function<bool()>& Condition() const { return _predicate; }
    std::shared_ptr<Routine> TakeNested() { return std::move(_nested); }

private:
    Kind _kind = Kind::NextFrame;
    float _seconds = 0;
    std::function<bool()> _predicate;
    std::shared_ptr<Routine> _nested;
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

class Routine {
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
        : _handle(std::exchange(other._handle, {})), _declaredBy(std::move(other._declaredBy)) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            Destroy();
            _handle = std::exchange(other._handle, {});
            _declaredBy = std::move(other._declaredBy);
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
    std::string Name() const { return _handle ? _handle.promise().name : std::string(); }
    Routine&& DeclaredBy(std::string typeName) &&;
    Routine& DeclaredBy(std::string typeName) &;
    // Class name followed by routine name; empty without a declaring class or routine.
    std::string DefaultKey() const;

private:
    explicit Routine(std::coroutine_handle<promise_type> h) : _handle(h) {}
    void Destroy() {
        if (_handle) _handle.destroy();
        _handle = {};
    }
    std::coroutine_handle<promise_type> _handle;
    std::string _declaredBy;
};

inline WaitInstruction WaitInstruction::NestedRoutine(Routine routine) {
    WaitInstruction w;
    w._kind = Kind::Nested;
    w._nested = std::make_shared<Routine>(std::move(routine));
    return w;
}

inline std::suspend_always Routine::promise_type::yield_value(Routine nested) {
    current = WaitInstruction::NestedRoutine(std::move(nested));
    return {};
}

} // namespace Platform
