#pragma once
// What a scripted test network answers and what it was sent: the replies, scripted by path, and
// the requests, recorded in order. The loopback server (TestHttpServer.h) and the network on the
// engine's clock (VirtualNetwork.h) both answer from one. Thread-safe.
//
// Replies: Json, Text, Html (an HTML page where JSON is expected), Empty (200 with no body),
// Status (a bare status), Huge (a body of N bytes), Drop (close without a reply), Reset (TCP
// reset, SO_LINGER 0), Never (keep the connection open and never answer). Modifiers return a copy:
// .Delay(ms) waits before acting, .Trickle(bytes, everyMs) sends the reply a few bytes at a time,
// .WithoutLength() ends the body by closing the connection instead of a Content-Length.
//
// A path's one-shot replies (ScriptOnce) are used first, in order, then its standing reply
// (Script), else the default (404 JSON; ScriptDefault changes it). Paths compare without the
// query string.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

struct Reply {
    enum class Kind { Answer, Drop, Reset, Never };

    Kind kind = Kind::Answer;
    int status = 200;
    std::string contentType; // no Content-Type header when empty
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers; // extra response headers
    bool sendLength = true;
    int delayMs = 0;
    size_t trickleBytes = 0; // 0: all at once
    int trickleEveryMs = 0;

    static Reply Json(int status, std::string body) { return Make(status, "application/json", std::move(body)); }
    static Reply Text(int status, std::string body, std::string contentType = "text/plain") {
        return Make(status, std::move(contentType), std::move(body));
    }
    static Reply Html(int status = 200) {
        return Make(status, "text/html", "<!DOCTYPE html><html><head><title>Welcome</title></head>"
                                         "<body><p>Please sign in to the network.</p></body></html>");
    }
    static Reply Empty(int status = 200) { return Make(status, "", ""); }
    static Reply Status(int status) { return Make(status, "text/plain", "status " + std::to_string(status)); }
    static Reply Huge(size_t bytes) { return Make(200, "application/octet-stream", std::string(bytes, 'x')); }
    static Reply Drop() { return Of(Kind::Drop); }
    static Reply Reset() { return Of(Kind::Reset); }
    static Reply Never() { return Of(Kind::Never); }

    Reply Delay(int ms) const {
        Reply r = *this;
        r.delayMs = ms;
        return r;
    }
    Reply Trickle(size_t bytes, int everyMs) const {
        Reply r = *this;
        r.trickleBytes = std::max<size_t>(1, bytes);
        r.trickleEveryMs = everyMs;
        return r;
    }
    Reply WithoutLength() const {
        Reply r = *this;
        r.sendLength = false;
        return r;
    }
    Reply Header(std::string name, std::string value) const {
        Reply r = *this;
        r.headers.emplace_back(std::move(name), std::move(value));
        return r;
    }

private:
    static Reply Make(int status, std::string type, std::string body) {
        Reply r;
        r.status = status;
        r.contentType = std::move(type);
        r.body = std::move(body);
        return r;
    }
    static Reply Of(Kind kind) {
        Reply r;
        r.kind = kind;
        return r;
    }
};

inline std::string UrlDecode(const std::string& text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

struct RecordedRequest {
    std::string method;
    std::string target; // as sent, with the query string
    std::string path;   // without it
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers; // in order, names as sent
    std::string body;                                        // decoded when it came chunked

    bool HasHeader(const std::string& name) const { return Find(name) != nullptr; }
    // The first header of that name (any case), "" when absent.
    std::string Header(const std::string& name) const {
        const std::string* v = Find(name);
        return v ? *v : std::string();
    }
    // The body read as an application/x-www-form-urlencoded form.
    std::vector<std::pair<std::string, std::string>> Form() const {
        std::vector<std::pair<std::string, std::string>> fields;
        size_t start = 0;
        while (start < body.size()) {
            size_t end = body.find('&', start);
            if (end == std::string::npos) end = body.size();
            const std::string field = body.substr(start, end - start);
            const size_t eq = field.find('=');
            if (eq == std::string::npos) fields.emplace_back(UrlDecode(field), "");
            else fields.emplace_back(UrlDecode(field.substr(0, eq)), UrlDecode(field.substr(eq + 1)));
            start = end + 1;
        }
        return fields;
    }
    std::string FormValue(const std::string& name) const {
        for (auto& [k, v] : Form())
            if (k == name) return v;
        return {};
    }

private:
    static bool SameName(const std::string& a, const std::string& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    }
    const std::string* Find(const std::string& name) const {
        for (auto& [k, v] : headers)
            if (SameName(k, name)) return &v;
        return nullptr;
    }
};

class ReplyScript {
public:
    void Script(const std::string& path, Reply reply) {
        std::lock_guard lock(_mutex);
        _standing[path] = std::move(reply);
    }
    void ScriptOnce(const std::string& path, Reply reply) {
        std::lock_guard lock(_mutex);
        _once[path].push_back(std::move(reply));
    }
    void ScriptDefault(Reply reply) {
        std::lock_guard lock(_mutex);
        _default = std::move(reply);
    }

    std::vector<RecordedRequest> Requests() const {
        std::lock_guard lock(_mutex);
        return _requests;
    }
    std::vector<RecordedRequest> Requests(const std::string& path) const {
        std::lock_guard lock(_mutex);
        std::vector<RecordedRequest> out;
        for (auto& r : _requests)
            if (r.path == path) out.push_back(r);
        return out;
    }
    size_t RequestCount() const {
        std::lock_guard lock(_mutex);
        return _requests.size();
    }
    // Waits until at least `count` requests arrived, at most maxMs. True when they did.
    bool WaitForRequests(size_t count, int maxMs = 5000) const {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, std::chrono::milliseconds(maxMs), [&] { return _requests.size() >= count; });
    }

protected:
    // The reply for a request to `path` (a one-shot one is used up).
    Reply Take(const std::string& path) {
        std::lock_guard lock(_mutex);
        if (auto q = _once.find(path); q != _once.end() && !q->second.empty()) {
            Reply r = std::move(q->second.front());
            q->second.pop_front();
            return r;
        }
        if (auto s = _standing.find(path); s != _standing.end()) return s->second;
        return _default;
    }

    void Record(RecordedRequest request) {
        {
            std::lock_guard lock(_mutex);
            _requests.push_back(std::move(request));
        }
        _changed.notify_all();
    }

    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    std::map<std::string, Reply> _standing;
    std::map<std::string, std::deque<Reply>> _once;
    Reply _default = Reply::Json(404, R"({"error":"not scripted"})");
    std::vector<RecordedRequest> _requests;
};

} // namespace TestSupport
