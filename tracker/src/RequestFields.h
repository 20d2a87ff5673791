#pragma once
// Reading a protocol request's form and JSON fields, each checked against its limits. A field
// that is missing, too long, not text or out of range ends the request with a BadRequest, which
// the service answers 400 with code 1. Private to the tracker's sources.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tracker/Database.h"
#include "tracker/Form.h"
#include "tracker/Games.h"
#include "tracker/Service.h"

namespace Tracker {

struct BadRequest {
    std::string message;
};

// `value` as kept text: at most `maxBytes`, UTF-8, no control characters.
std::string CheckedText(std::string_view name, std::string_view value, size_t maxBytes);

class Fields {
public:
    Fields(const Form& form, const ServiceLimits& limits) : _form(form), _limits(limits) {}

    std::optional<std::string> Text(const char* name, bool required, size_t maxBytes = 0) const;
    std::optional<int64_t> Int(const char* name, bool required, int64_t min, int64_t max) const;
    // null when absent and not required.
    Json JsonValue(const char* name, bool required) const;
    // The text, required and not empty.
    std::string NonEmptyText(const char* name, size_t maxBytes = 0) const;
    const ServiceLimits& Limits() const { return _limits; }

private:
    const std::string* Find(const char* name, bool required) const;

    const Form& _form;
    const ServiceLimits& _limits;
};

// Members of JSON records; `what` names the record in the error.
int64_t JsonInt(const Json& o, const char* field, const char* what, int64_t min, int64_t max);
Value JsonOptionalText(const Json& o, const char* field, const char* what, size_t maxBytes);

Value Opt(const std::optional<std::string>& v);
Value Opt(const std::optional<int64_t>& v);

constexpr int64_t kMaxId = (int64_t{1} << 53); // ids stay exact in every JSON reader
constexpr int64_t kMaxInt32 = 2147483647;

} // namespace Tracker
