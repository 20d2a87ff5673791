#include "platform/os/Http.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <deque>
#include <mutex>

#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"

namespace Platform {

namespace {

bool GlobalInit() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        if (!ok) EngineLog::Error("HTTP: libcurl could not be initialised");
    });
    return ok;
}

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

// Where TLS peers are checked against. Loading a whole CA bundle takes tens of milliseconds,
// far too long for a frame: with the system's hashed CA folder OpenSSL reads only the few
// certificates a chain needs, when it needs them. Without such a folder the bundle is read once
// per multi handle and kept (libcurl keeps a store only when it comes from a single file).
void SetTrust(CURL* e, const std::string& caFile) {
    if (!caFile.empty()) {
        curl_easy_setopt(e, CURLOPT_CAINFO, caFile.c_str());
        curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
        return;
    }
    char* folder = nullptr;
    if (curl_easy_getinfo(e, CURLINFO_CAPATH, &folder) == CURLE_OK && folder && *folder)
        curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
    else
        curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
}

} // namespace

// The libcurl side of one request. It lives while the transfer runs and is dropped (handle
// removed and cleaned up) as soon as the request is done, whoever ends it.
struct HttpRequest::Transfer {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string body;     // libcurl does not copy POSTFIELDS: it must outlive the transfer
    std::string received;
    size_t maxBytes = 0;
    bool tooLarge = false;
    char errorText[CURL_ERROR_SIZE] = {};

    ~Transfer() {
        if (easy) {
            if (multi) curl_multi_remove_handle(multi, easy);
            curl_easy_cleanup(easy);
        }
        curl_slist_free_all(headers);
    }

    static size_t Write(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const size_t n = size * count;
        if (n > t->maxBytes - t->received.size()) {
            t->tooLarge = true;
            return 0; // ends the transfer with a write error
        }
        t->received.append(data, n);
        return n;
    }
};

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

// Polls the multi handle at the start of every frame, on the main thread: curl_multi_perform only
// does what the sockets allow right now (it never waits), curl_multi_info_read collects the
// finished transfers. The requests only change here, so game code sees them change between frames.
class HttpSystem final : public EngineSystem {
public:
    HttpSystem() : _multi(GlobalInit() ? curl_multi_init() : nullptr) {}
    ~HttpSystem() override { Close(); }

    static HttpSystem* Get() { return Engine::Current() ? &System<HttpSystem>() : nullptr; }
    static HttpSystem* Find() { return FindSystem<HttpSystem>(); }

    void Start(const std::shared_ptr<HttpRequest>& request, const std::string& body, const HttpOptions& options);

    void OnFrameStart() override { Poll(); }
    void OnShutdown() override { Close(); }
    int Order() const override { return SystemOrder::Http; }

    size_t InFlight() const {
        return static_cast<size_t>(std::count_if(_requests.begin(), _requests.end(),
                                                 [](const auto& r) { return !r->IsDone(); }));
    }

    void Wait(int maxMs) {
        if (_multi && InFlight() > 0) curl_multi_poll(_multi, nullptr, 0, std::max(0, maxMs), nullptr);
    }

    // Runs the transfers until none is in flight or maxMs of wall time passed. Finishing a
    // request only sets its state: nothing of the game runs here.
    void Settle(int maxMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, maxMs));
        while (_multi && InFlight() > 0 && std::chrono::steady_clock::now() < deadline) {
            StartWaiting();
            curl_multi_poll(_multi, nullptr, 0, 20, nullptr);
            int running = 0;
            curl_multi_perform(_multi, &running);
            CollectFinished();
        }
        std::erase_if(_requests, [](const auto& r) { return r->IsDone(); });
    }

private:
    static constexpr int MaxStartsPerFrame = 4;

    void Poll();
    void CollectFinished();
    void StartWaiting();
    void Finish(HttpRequest& request, CURLcode result);
    void Close() {
        // Abort first: every transfer removes its handle from the multi handle it belongs to.
        auto requests = std::move(_requests);
        _requests.clear();
        _waiting.clear();
        for (auto& r : requests) r->Abort();
        if (_multi) curl_multi_cleanup(_multi);
        _multi = nullptr;
        _closed = true;
    }

    CURLM* _multi = nullptr;
    bool _closed = false;
    std::vector<std::shared_ptr<HttpRequest>> _requests; // not done yet (or done since the last poll)
    std::deque<std::weak_ptr<HttpRequest>> _waiting;     // made but not handed to libcurl yet
};

void HttpSystem::Start(const std::shared_ptr<HttpRequest>& request, const std::string& body, const HttpOptions& options) {
    if (_closed) {
        request->Fail("aborted"); // the engine is ending
        return;
    }
    if (!_multi) {
        request->Fail("HTTP is not available");
        return;
    }
    auto t = std::make_unique<HttpRequest::Transfer>();
    t->body = body;
    t->maxBytes = options.maxResponseBytes;
    t->easy = curl_easy_init();
    if (!t->easy) {
        request->Fail("HTTP is not available");
        return;
    }
    CURL* e = t->easy;
    curl_easy_setopt(e, CURLOPT_URL, request->Url().c_str());
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(e, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    SetTrust(e, options.caFile);
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->body.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body.size()));
    if (options.timeoutMs > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeoutMs));
    if (options.connectTimeoutMs > 0)
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeoutMs));
    // A Content-Length above the cap fails before any byte of the body is read.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxResponseBytes));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpRequest::Transfer::Write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorText);
    curl_easy_setopt(e, CURLOPT_PRIVATE, request.get());

    t->headers = curl_slist_append(t->headers, "Content-Type: application/x-www-form-urlencoded");
    // An explicit Expect header decides the handshake; an empty one switches it off.
    t->headers = curl_slist_append(t->headers, options.useHttpContinue ? "Expect: 100-continue" : "Expect:");
    if (options.chunkedTransfer) t->headers = curl_slist_append(t->headers, "Transfer-Encoding: chunked");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);

    request->_transfer = std::move(t);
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
        HttpRequest::Transfer& t = *request->_transfer;
        if (curl_multi_add_handle(_multi, t.easy) != CURLM_OK) {
            request->Fail("HTTP request could not be started");
            continue;
        }
        t.multi = _multi;
        ++started;
    }
}

void HttpSystem::Poll() {
    std::erase_if(_requests, [](const auto& r) { return r->IsDone(); }); // aborted ones
    if (!_multi || _requests.empty()) return;
    StartWaiting();
    // curl_multi_perform looks at every transfer's socket in turn; most frames nothing has
    // happened, so one poll over all of them (no waiting) and the timer decide first.
    long dueMs = -1;
    curl_multi_timeout(_multi, &dueMs);
    if (dueMs != 0) {
        int ready = 0;
        curl_multi_wait(_multi, nullptr, 0, 0, &ready);
        if (ready == 0) return;
    }
    int running = 0;
    curl_multi_perform(_multi, &running);
    CollectFinished();
    std::erase_if(_requests, [](const auto& r) { return r->IsDone(); });
}

void HttpSystem::CollectFinished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(_multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        HttpRequest* request = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &request);
        if (request && !request->IsDone()) Finish(*request, message->data.result);
    }
}

void HttpSystem::Finish(HttpRequest& request, CURLcode result) {
    HttpRequest::Transfer& t = *request._transfer;
    if (result == CURLE_OK) {
        long code = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
        request.Succeed(code, std::move(t.received));
        return;
    }
    if (t.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
        request.Fail("response too large");
    } else if (result == CURLE_OPERATION_TIMEDOUT) {
        request.Fail("timed out");
    } else {
        request.Fail(t.errorText[0] ? t.errorText : curl_easy_strerror(result));
    }
}

std::shared_ptr<HttpRequest> Http::PostForm(const std::string& url, const HttpForm& form, const HttpOptions& options) {
    auto request = std::make_shared<HttpRequest>();
    request->_url = url;
    if (!IsHttpUrl(url)) {
        request->Fail("unsupported URL");
        return request;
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

} // namespace Platform
