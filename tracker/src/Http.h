#pragma once
// What the server's pieces share about HTTP requests (Boost.Beast types). Private to the
// tracker's sources.
#include <boost/beast/http.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tracker/Database.h"
#include "tracker/Service.h"

namespace Tracker {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;

// Blocking work on the admin thread with its database connection (none, and why, when it cannot
// be opened).
using AdminWork = std::function<void(Db* db, const std::string& error)>;
using AdminRunner = std::function<void(AdminWork)>;

// Where a reply goes; called once, on any thread.
using Respond = std::function<void(Reply)>;

// A header's value; a header given more than once reads as its values joined by commas, as HTTP
// defines it.
std::optional<std::string> HeaderValue(const HttpRequest& r, std::string_view name);
// A field of a URL query, "" when absent or unreadable.
std::string QueryValue(std::string_view query, std::string_view name);
// A cookie's value in a Cookie header, "" when absent.
std::string CookieValue(std::string_view cookies, std::string_view name);
// The target's path and query, split at the first '?'.
std::pair<std::string_view, std::string_view> SplitTarget(std::string_view target);
std::string_view TargetOf(const HttpRequest& r);

} // namespace Tracker
