#pragma once
// A multicast callback as the parameter records carry it: an ordered list of functions that is
// copied by value. A copy shares the list it was made from until either side adds or clears, so
// handing a record's callback to a view and later adding to the record does not reach the view.
// Invoking an empty callback does nothing.
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace KavroNavigation::Models {

template <class... Args>
class Callback {
public:
    using Function = std::function<void(Args...)>;

    Callback() = default;
    Callback(std::nullptr_t) {}
    // One function (a lambda, a std::function, ...); an empty function gives an empty callback.
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, Callback> && !std::is_same_v<std::remove_cvref_t<F>, std::nullptr_t> &&
                 std::is_invocable_r_v<void, F&, Args...>)
    Callback(F&& function) {
        Add(Function(std::forward<F>(function)));
    }

    // Appends a function (an empty one is ignored).
    Callback& Add(Function function) {
        if (!function) return *this;
        auto next = std::make_shared<std::vector<Function>>();
        if (_functions) *next = *_functions;
        next->push_back(std::move(function));
        _functions = std::move(next);
        return *this;
    }
    Callback& operator+=(Function function) { return Add(std::move(function)); }

    void Clear() { _functions.reset(); }
    bool Empty() const { return !_functions || _functions->empty(); }
    explicit operator bool() const { return !Empty(); }
    size_t Count() const { return _functions ? _functions->size() : 0; }

    // Calls every function in order. The list is held for the call, so a function that replaces
    // this callback does not cut the call short.
    void Invoke(Args... args) const {
        const auto functions = _functions;
        if (!functions) return;
        for (const Function& f : *functions) f(args...);
    }
    void operator()(Args... args) const { Invoke(args...); }

private:
    std::shared_ptr<const std::vector<Function>> _functions;
};

} // namespace KavroNavigation::Models
