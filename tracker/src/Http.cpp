/*
 * Small readers for the parts of an HTTP request: headers, query fields, cookies and the target.
 */
#include "Http.h"

#include "tracker/Form.h"

namespace Tracker {

std::optional<std::string> HeaderValue(const HttpRequest& r, std::string_view name) {
    std::optional<std::string> value;
    // Beast matches header names without regard to case. A header present but empty gives "", an
    // absent one no value.
    for (auto [it, end] = r.equal_range(boost::beast::string_view(name.data(), name.size())); it != end; ++it)
        value = value ? *value + ", " + std::string(it->value()) : std::string(it->value());
    return value;
}

std::string QueryValue(std::string_view query, std::string_view name) {
    std::string error;
    // The query is parsed as a whole, so one bad escape or repeated field anywhere makes each
    // field read as "".
    auto form = Form::Parse(query, FormLimits{}, error);
    if (!form) return {};
    const std::string* v = form->Find(name);
    return v ? *v : std::string();
}

std::string CookieValue(std::string_view cookies, std::string_view name) {
    size_t at = 0;
    while (at < cookies.size()) {
        size_t end = cookies.find(';', at);
        if (end == std::string_view::npos) end = cookies.size();
        std::string_view part = cookies.substr(at, end - at);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        // The size test keeps part[name.size()] in range, and the '=' keeps "sid" from matching
        // "sid2=x". The first match wins.
        if (part.size() > name.size() && part.substr(0, name.size()) == name && part[name.size()] == '=')
            return std::string(part.substr(name.size() + 1));
        at = end + 1;
    }
    return {};
}

// Both views lead into `target`, so its owner must outlive them. "/a?b?c" gives "/a" and "b?c".
std::pair<std::string_view, std::string_view> SplitTarget(std::string_view target) {
    const size_t q = target.find('?');
    if (q == std::string_view::npos) return {target, {}};
    return {target.substr(0, q), target.substr(q + 1)};
}

std::string_view TargetOf(const HttpRequest& r) { return std::string_view(r.target().data(), r.target().size()); }

} // namespace Tracker
