#pragma once
// A request the store cannot answer for the given type (bounds asked as a non-numerical type).
#include <string>

#include "stats/StatExceptions.h"

namespace Plugins::TovStats {

class CustomStatException : public StatException {
public:
    explicit CustomStatException(const std::string& message) : StatException(message) {}
};

} // namespace Plugins::TovStats
