#include "stats/StatExceptions.h"

namespace Tovarel::Plugins::TovStats::Models {

const char* InvalidCastException::what() const noexcept {
    return _message.empty() ? "Specified cast is not valid." : _message.c_str();
}

} // namespace Tovarel::Plugins::TovStats::Models

namespace Plugins::TovStats {

KeyNotFoundException::KeyNotFoundException(const std::string& key)
    : std::out_of_range("The stat key \"" + key + "\" is not in the catalogue."), _key(key) {}

StatsNotInitializedException::StatsNotInitializedException(const std::string& store)
    : std::logic_error(store + " has no catalogue yet: call " + store + "::Initialize first.") {}

} // namespace Plugins::TovStats
