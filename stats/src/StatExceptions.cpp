/*
 * Builds the texts of the stat errors and keeps the given message or key beside the text handed to
 * the base class.
 */
#include "stats/StatExceptions.h"

namespace Tovarel::Plugins::TovStats::Models {

namespace {
constexpr const char* GenericCastText = "Specified cast is not valid.";
}

InvalidCastException::InvalidCastException() : StatException(GenericCastText) {}

// An empty message gives the base the generic text, while _message stays empty. The base is built
// before _message, so the text is read before it is moved.
InvalidCastException::InvalidCastException(std::string message)
    : StatException(message.empty() ? GenericCastText : message), _message(std::move(message)) {}

} // namespace Tovarel::Plugins::TovStats::Models

namespace Plugins::TovStats {

KeyNotFoundException::KeyNotFoundException(const std::string& key)
    : StatException("The stat key \"" + key + "\" is not in the catalogue."), _key(key) {}

StatsNotInitializedException::StatsNotInitializedException(const std::string& store)
    : StatException(store + " has no catalogue yet: call " + store + "::Initialize first.") {}

} // namespace Plugins::TovStats
