#pragma once
// The dashboard's pages behind the admin token: who may see them, and the pages themselves,
// read on the admin thread through the stats' query layer. Private to the tracker's sources.
#include <string>
#include <string_view>

#include "Http.h"

namespace Tracker {

class DashboardSite {
public:
    // An empty token switches the dashboard off.
    DashboardSite(std::string adminToken, AdminRunner admin);
    static bool Serves(std::string_view path); // "/dashboard" and below
    void Handle(const HttpRequest& request, std::string_view path, std::string_view query, Respond respond);

private:
    const std::string _token;
    AdminRunner _admin;
};

} // namespace Tracker
