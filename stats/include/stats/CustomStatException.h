#pragma once
// A request the store cannot answer for the given type (bounds asked as a non-numerical type).
#include <stdexcept>
#include <string>

namespace Plugins::TovStats {

class CustomStatException : public std::runtime_error {
public:
    explicit CustomStatException(const std::string& message) : std::runtime_error(message) {}
};

} // namespace Plugins::TovStats
