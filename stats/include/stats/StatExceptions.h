#pragma once
// The failures the stats store passes on to its callers. Typed reads and writes report them as
// exceptions: this store is the one place where a failure crosses the interface as an exception.
// Every one of them is a StatException, so one handler catches whatever the store reports.
#include <exception>
#include <stdexcept>
#include <string>

namespace Plugins::TovStats {

// The base of every failure of the stats store.
class StatException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace Plugins::TovStats

namespace Tovarel::Plugins::TovStats::Models {

// A value of the wrong type for a stat (or a catalogue entry of a type the store cannot keep).
// Type checks throw it without a message; what() then gives a generic text.
class InvalidCastException : public ::Plugins::TovStats::StatException {
public:
    InvalidCastException();
    explicit InvalidCastException(std::string message);

    // The message it was given; empty when none.
    const std::string& Message() const noexcept { return _message; }

private:
    std::string _message;
};

} // namespace Tovarel::Plugins::TovStats::Models

namespace Plugins::TovStats {

// A key that the catalogue does not hold.
class KeyNotFoundException : public StatException {
public:
    explicit KeyNotFoundException(const std::string& key);
    const std::string& Key() const noexcept { return _key; }

private:
    std::string _key;
};

// A store used before Initialize gave it a catalogue.
class StatsNotInitializedException : public StatException {
public:
    explicit StatsNotInitializedException(const std::string& store);
};

} // namespace Plugins::TovStats
