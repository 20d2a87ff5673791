#include "platform/os/Http.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <deque>
#include <string_view>

#include "platform/os/HttpTransport.h"
#include "platform/core/Engine.h"

namespace Platform {

namespace {

bool IsHttpUrl(const std::string& url) {
    auto startsWith = [&](const char* prefix) {
        size_t i = 0;
        for (; prefix[i]; ++i)
            if (i >= url.size() || std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
        return url.size() > i; // something after the scheme
    };
    return startsWith("http://") || startsWith("https://");
}

void AppendEncoded(std::string& out, const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// RFC 9110 token characters.
bool IsTokenChar(unsigned char c) {
    return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

} // namespace

bool Http::IsValidHeader(const std::string& name, const std::string& value) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c != 0 && IsTokenChar(static_cast<unsigned char>(c)); }))
        return false;
    // The transport writes these itself; a second copy would contradict it.
    for (const char* own : {"Content-Type", "Content-Length", "Transfer-Encoding", "Expect", "Host"})
        if (SameName(name, own)) return false;
    return std::none_of(value.begin(), value.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t') || u == 0x7F;
    });
}

HttpRequest::HttpRequest() = default;
HttpRequest::~HttpRequest() = default;

void HttpRequest::Abort() {
    if (_done) return;
    Fail("aborted");
}

void HttpRequest::Succeed(long code, std::string text) {
    _transfer.reset();
    _done = true;
    _responseCode = code;
    _text = std::move(text);
    _error.clear();
}

void HttpRequest::Fail(std::string error) {
    _transfer.reset();
    _done = true;
    _responseCode = 0;
    _text.clear();
    _error = error.empty() ? std::string("network error") : std::move(error);
}

// Polls the transport at the start of every frame, on the main thread, without waiting. The
// requests only change here (or on Abort), so game code sees them change between frames.
class HttpSystem final : public EngineSystem {
public:
    HttpSystem() : _transport(HttpTransport::MakeDefault()) {}
    ~HttpSystem() override { Close(); }

    static HttpSystem* Get() { return Engine::Current() ? &System<HttpSystem>() : nullptr; }
    static HttpSystem* Find() { return FindSystem<HttpSystem>(); }

    void Start(const std::shared_ptr<HttpRequest>& request, std::string body, const HttpOptions& options);

    void OnFrameStart() override { Poll(); }
    void OnShutdown() override { Close(); }
    int Order() const override { return SystemOrder::Http; }

    size_t InFlight() const {
        return static_cast<size_t>(std::count_if(_requests.begin(), _requests.end(),
                                                 [](const auto& r) { return !r->IsDone(); }));
    }

    void Wait(int maxMs) {
        if (_transport && _transport->CanWait() && InFlight() > 0) _transport->Wait(maxMs);
    }

    // Runs the transfers until none is in flight or maxMs of wall time passed. Finishing a
    // request only sets its state: nothing of the game runs here. Where the transport cannot
    // wait (a browser) nothing can arrive before the frame returns, so this returns at once.
    void Settle(int maxMs) {
        if (!_transport || !_transport->CanWait()) return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, maxMs));
        while (_transport && InFlight() > 0 && std::chrono::steady_clock::now() < deadline) {
            StartWaiting();
            _transport->Wait(20);
            Apply(_transport->Work(false));
        }
        std::erase_if(_requests, [](const auto& r) { return r->IsDone(); });
    }

    // Settle without waiting: starts what waits and takes in what has arrived. True when nothing
    // is in flight any more.
    bool Settled() {
        if (_transport && InFlight() > 0) {
            StartWaiting();
            Apply(_transport->Work(false));
        }
        std::erase_if(_requests, [](const auto& r) { return r->IsDone(); });
        return InFlight() == 0;
    }

    // The requests in flight are aborted (their transfers dropped before the transport that
    // carries them); later ones go over `transport`, or the platform's own when it is null.
    void Use(std::unique_ptr<HttpTransport> transport) {
        if (_closed) return;
        AbortAll();
        _transport = transport ? std::move(transport) : HttpTransport::MakeDefault();
    }

private:
    static constexpr int MaxStartsPerFrame = 4;

    void Poll();
    void StartWaiting();
    static void Apply(std::vector<HttpOutcome> outcomes);
    void AbortAll() {
        auto requests = std::move(_requests);
        _requests.clear();
        _waiting.clear();
        for (auto& r : requests) r->Abort();
    }
    void Close() {
        // Abort first: every transfer is dropped before the transport that carries it.
        AbortAll();
        _transport.reset();
        _closed = true;
    }

    std::unique_ptr<HttpTransport> _transport;
    bool _closed = false;
    std::vector<std::shared_ptr<HttpRequest>> _requests; // not done yet (or done since the last poll)
    std::deque<std::weak_ptr<HttpRequest>> _waiting;     // made but not handed to the transport yet
};

void HttpSystem::Start(const std::shared_ptr<HttpRequest>& request, std::string body, const HttpOptions& options) {
    if (_closed) {
        request->Fail("aborted"); // the engine is ending
        return;
    }
    auto transfer = _transport->Available() ? _transport->Prepare(*request, std::move(body), options) : nullptr;
    if (!transfer) {
        request->Fail("HTTP is not available");
        return;
    }
    request->_transfer = std::move(transfer);
    _requests.push_back(request);
    _waiting.push_back(request);
}

void HttpSystem::StartWaiting() {
    // Opening a connection costs tens of microseconds of the frame (more with TLS): a burst of
    // requests is spread over a few frames.
    int started = 0;
    while (!_waiting.empty() && started < MaxStartsPerFrame) {
        std::shared_ptr<HttpRequest> request = _waiting.front().lock();
        _waiting.pop_front();
        if (!request || request->IsDone()) continue;
        if (!_transport->Begin(*request->_transfer)) {
            request->Fail("HTTP request could not be started");
            continue;
        }
        ++started;
    }
}

void HttpSystem::Poll() {
    std::erase_if(_requests, [](const auto& r) { return r->IsDone(); }); // aborted ones
    if (!_transport || _requests.empty()) return;
    StartWaiting();
    Apply(_transport->Work(true));
    std::erase_if(_requests, [](const auto& r) { return r->IsDone(); });
}

void HttpSystem::Apply(std::vector<HttpOutcome> outcomes) {
    for (HttpOutcome& o : outcomes) {
        if (!o.request || o.request->IsDone()) continue;
        if (o.error.empty()) o.request->Succeed(o.code, std::move(o.text));
        else o.request->Fail(std::move(o.error));
    }
}

std::shared_ptr<HttpRequest> Http::PostForm(const std::string& url, const HttpForm& form, const HttpOptions& options) {
    auto request = std::make_shared<HttpRequest>();
    request->_url = url;
    if (!IsHttpUrl(url)) {
        request->Fail("unsupported URL");
        return request;
    }
    for (const auto& [name, value] : options.headers) {
        if (!IsValidHeader(name, value)) {
            request->Fail("invalid header");
            return request;
        }
    }
    HttpSystem* system = HttpSystem::Get();
    if (!system) {
        request->Fail("no engine running");
        return request;
    }
    system->Start(request, UrlEncode(form), options);
    return request;
}

std::string Http::UrlEncode(const HttpForm& form) {
    std::string out;
    for (const auto& [name, value] : form) {
        if (!out.empty()) out += '&';
        AppendEncoded(out, name);
        out += '=';
        AppendEncoded(out, value);
    }
    return out;
}

size_t Http::InFlight() {
    HttpSystem* system = HttpSystem::Find();
    return system ? system->InFlight() : 0;
}

void Http::WaitForNetwork(int maxMs) {
    if (HttpSystem* system = HttpSystem::Find()) system->Wait(maxMs);
}

void Http::Settle(int maxMs) {
    if (HttpSystem* system = HttpSystem::Find()) system->Settle(maxMs);
}

void Http::UseTransport(std::unique_ptr<HttpTransport> transport) {
    if (HttpSystem* system = HttpSystem::Get()) system->Use(std::move(transport));
}

bool Http::Settled() {
    HttpSystem* system = HttpSystem::Find();
    return !system || system->Settled();
}

} // namespace Platform
