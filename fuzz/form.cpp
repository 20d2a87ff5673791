// The form parser on any bytes: it never fails other than with a message of printable ASCII, what
// it accepts keeps to its limits and to names that are text, and what it accepts, written out
// again, parses to the same fields.
#include <cstdint>
#include <set>
#include <string_view>

#include "FuzzCheck.h"
#include "tracker/Form.h"
#include "tracker/Service.h"
#include "tracker/Text.h"

namespace {

std::string Encode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const Tracker::FormLimits limits;
    std::string error;
    const auto form = Tracker::Form::Parse(body, limits, error);
    if (!form) {
        FUZZ_CHECK(!error.empty(), "a refusal without a message");
        FUZZ_CHECK(Fuzz::PlainAscii(error), Tracker::Printable(error));
        const Tracker::Reply reply = Tracker::JsonReply(400, Tracker::kBadRequest, error);
        FUZZ_CHECK(Fuzz::PlainAscii(reply.body), Tracker::Printable(reply.body));
        return 0;
    }
    FUZZ_CHECK(error.empty(), error);
    FUZZ_CHECK(form->Fields().size() <= limits.maxFields, std::to_string(form->Fields().size()));
    std::set<std::string> names;
    std::string again;
    for (const auto& [name, value] : form->Fields()) {
        FUZZ_CHECK(!name.empty() && name.size() <= limits.maxNameBytes, Tracker::Printable(name));
        FUZZ_CHECK(Tracker::ValidUtf8(name), Tracker::Printable(name));
        FUZZ_CHECK(names.insert(name).second, Tracker::Printable(name));
        FUZZ_CHECK(form->Find(name) == &value, Tracker::Printable(name));
        again += (again.empty() ? "" : "&") + Encode(name) + "=" + Encode(value);
    }
    const auto reparsed = Tracker::Form::Parse(again, limits, error);
    FUZZ_CHECK(reparsed && reparsed->Fields() == form->Fields(), Tracker::Printable(again));
    return 0;
}
