#pragma once
// What the client did on the wire this run, per tracker path: requests sent, failed and sent
// again after a failure. The run report shows it.
#include <cstdint>
#include <map>
#include <string>

namespace KavroGM {

class KavGmRequestLog {
public:
    KavGmRequestLog() = delete;

    struct Counts {
        int64_t sent = 0;
        int64_t failed = 0;
        int64_t retried = 0;
    };

    // `retry`: the request repeats one that failed.
    static void Sent(const std::string& path, bool retry);
    static void Failed(const std::string& path);
    static const std::map<std::string, Counts>& ByPath();
};

} // namespace KavroGM
