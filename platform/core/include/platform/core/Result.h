#pragma once
// The one shape of a failure that carries a message: a Result<T> holds either the value or the
// text that says what went wrong; a Result<void> holds only that text, when there is one.
//
//   Platform::Result<Config> ReadConfig(const std::filesystem::path& file) {
//       if (!Exists(file)) return Platform::Failure("no config file " + file.string());
//       return Config{...};
//   }
//   auto config = ReadConfig(file);
//   if (!config) { EngineLog::Error(config.Error()); return; }
//   Use(config.Value());
//
// Reading the value of a failure is a caller's mistake: it throws std::bad_variant_access (and
// asserts in a debug build) rather than handing back something made up.
#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace Platform {

// What a failing function returns; converts to a Result of any type.
struct Failure {
    explicit Failure(std::string text) : message(std::move(text)) {}
    std::string message;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : _state(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : _state(std::in_place_index<1>, std::move(failure.message)) {}

    bool Ok() const { return _state.index() == 0; }
    explicit operator bool() const { return Ok(); }

    const T& Value() const& { return Get(*this); }
    T& Value() & { return Get(*this); }
    T&& Value() && { return std::move(Get(*this)); }
    const T* operator->() const { return &Value(); }
    T* operator->() { return &Value(); }

    // The value, or the fallback when the call failed.
    T ValueOr(T fallback) const& { return Ok() ? Value() : std::move(fallback); }
    T ValueOr(T fallback) && { return Ok() ? std::move(*this).Value() : std::move(fallback); }

    // Empty when the call succeeded.
    const std::string& Error() const {
        static const std::string none;
        return Ok() ? none : std::get<1>(_state);
    }

private:
    template <class Self>
    static auto& Get(Self& self) {
        assert(self.Ok() && "the value of a failed Result was read");
        return std::get<0>(self._state);
    }

    std::variant<T, std::string> _state;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : _error(std::move(failure.message)) {}

    bool Ok() const { return !_error.has_value(); }
    explicit operator bool() const { return Ok(); }

    // Empty when the call succeeded.
    const std::string& Error() const {
        static const std::string none;
        return _error ? *_error : none;
    }

private:
    std::optional<std::string> _error;
};

} // namespace Platform
