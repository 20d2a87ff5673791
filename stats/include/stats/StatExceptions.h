#pragma once
// The failures the stats store passes on to its callers. Typed reads and writes report them as
// exceptions: this store is the one place where a failure crosses the interface as an exception.
#include <exception>
#include <stdexcept>
#include <string>

namespace Tovarel::Plugins::TovStats::Models {

// A value of the wrong type for a stat (or a catalogue entry of a type the store cannot keep).
// Type checks throw it without a message; what() then gives a generic text.
class InvalidCastException : public std::exception {
public:
    InvalidCastException() = default;
    explicit InvalidCastException(std::string message) : _message(std::move(message)) {}

    const char* what() const noexcept override;
    // The message it was given; empty when none.
    const std::string& Message() const noexcept { return _message; }

private:
    std::string _message;
};

} // namespace Tovarel::Plugins::TovStats::Models

namespace Plugins::TovStats {

// A key that the catalogue does not hold.
class KeyNotFoundException : public std::out_of_range {
public:
    explicit KeyNotFoundException(const std::string& key);
    const std::string& Key() const noexcept { return _key; }

private:
    std::string _key;
};

// A store used before Initialize gave it a catalogue.
class StatsNotInitializedException : public std::logic_error {
public:
    explicit StatsNotInitializedException(const std::string& store);
};

} // namespace Plugins::TovStats
