#pragma once
// The dashboard's pages behind the admin token: who may see them, and the pages themselves,
// read on the admin thread through the stats' query layer. A browser logs in once with
// `?token=`: the token is exchanged for a session id kept server-side (in the database, so every
// process behind a balancer knows it) and the browser is sent on to the same page without the
// query. Private to the tracker's sources.
#include <chrono>
#include <string>
#include <string_view>

#include "Http.h"

namespace Tracker {

class DashboardSite {
public:
    // An empty token switches the dashboard off.
    DashboardSite(std::string adminToken, std::chrono::milliseconds sessionLife, AdminRunner admin);
    static bool Serves(std::string_view path); // "/dashboard" and below
    // `secure`: the client reached us over TLS (so the cookie may only go back over TLS).
    void Handle(const HttpRequest& request, std::string_view path, std::string_view query, bool secure, Respond respond);

private:
    void LogIn(std::string path, bool secure, Respond respond);

    const std::string _token;
    const std::chrono::milliseconds _sessionLife;
    AdminRunner _admin;
};

} // namespace Tracker
