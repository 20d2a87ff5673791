#pragma once
// URL-encoded form bodies (application/x-www-form-urlencoded), parsed strictly: a bad escape,
// a repeated field, a name that is not text or a field over the size limits is an error, never a
// guess. Error texts show the client's bytes only escaped (Printable).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Tracker {

struct FormLimits {
    size_t maxFields = 64;
    size_t maxNameBytes = 64;
};

class Form {
public:
    // Empty error on success; otherwise a message for the client.
    static std::optional<Form> Parse(std::string_view body, const FormLimits& limits, std::string& error);

    const std::string* Find(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& Fields() const { return _fields; }

private:
    std::vector<std::pair<std::string, std::string>> _fields;
};

} // namespace Tracker
