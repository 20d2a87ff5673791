// The desktop transport: libcurl's multi interface, polled without waiting.
#ifndef __EMSCRIPTEN__

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "platform/os/HttpTransport.h"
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

// The libcurl side of one request. It lives while the transfer runs and is dropped (handle
// removed and cleaned up) as soon as the request is done, whoever ends it.
struct CurlTransfer final : HttpRequest::Transfer {
    HttpRequest* request = nullptr;
    CURLM* multi = nullptr; // set once the handle is in the multi handle
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string body;     // libcurl does not copy POSTFIELDS: it must outlive the transfer
    std::string received;
    size_t maxBytes = 0;
    bool tooLarge = false;
    char errorText[CURL_ERROR_SIZE] = {};

    ~CurlTransfer() override {
        if (easy) {
            if (multi) curl_multi_remove_handle(multi, easy);
            curl_easy_cleanup(easy);
        }
        curl_slist_free_all(headers);
    }

    static size_t Write(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<CurlTransfer*>(user);
        const size_t n = size * count;
        if (n > t->maxBytes - t->received.size()) {
            t->tooLarge = true;
            return 0; // ends the transfer with a write error
        }
        t->received.append(data, n);
        return n;
    }
};

HttpOutcome Outcome(CurlTransfer& t, CURLcode result) {
    HttpOutcome o;
    o.request = t.request;
    if (result == CURLE_OK) {
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &o.code);
        o.text = std::move(t.received);
    } else if (t.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
        o.error = "response too large";
    } else if (result == CURLE_OPERATION_TIMEDOUT) {
        o.error = "timed out";
    } else {
        o.error = t.errorText[0] ? t.errorText : curl_easy_strerror(result);
    }
    return o;
}

class CurlTransport final : public HttpTransport {
public:
    CurlTransport() {
        if (GlobalInit()) _multi = curl_multi_init();
    }
    ~CurlTransport() override {
        if (_multi) curl_multi_cleanup(_multi);
    }

    bool Available() const override { return _multi != nullptr; }
    bool CanWait() const override { return true; }
    std::unique_ptr<HttpRequest::Transfer> Prepare(HttpRequest& request, std::string body,
                                                   const HttpOptions& options) override;
    bool Begin(HttpRequest::Transfer& transfer) override;
    std::vector<HttpOutcome> Work(bool onlyWhenDue) override;
    void Wait(int maxMs) override {
        if (_multi) curl_multi_poll(_multi, nullptr, 0, std::max(0, maxMs), nullptr);
    }

private:
    CURLM* _multi = nullptr;
};

std::unique_ptr<HttpRequest::Transfer> CurlTransport::Prepare(HttpRequest& request, std::string body,
                                                              const HttpOptions& options) {
    auto t = std::make_unique<CurlTransfer>();
    t->request = &request;
    t->body = std::move(body);
    t->maxBytes = options.maxResponseBytes;
    t->easy = curl_easy_init();
    if (!t->easy) return nullptr;
    CURL* e = t->easy;
    curl_easy_setopt(e, CURLOPT_URL, request.Url().c_str());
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
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlTransfer::Write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorText);
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());

    t->headers = curl_slist_append(t->headers, "Content-Type: application/x-www-form-urlencoded");
    // An explicit Expect header decides the handshake; an empty one switches it off.
    t->headers = curl_slist_append(t->headers, options.useHttpContinue ? "Expect: 100-continue" : "Expect:");
    if (options.chunkedTransfer) t->headers = curl_slist_append(t->headers, "Transfer-Encoding: chunked");
    // PostForm has checked them. "Name;" is libcurl's way to send a header with an empty value
    // ("Name:" would remove it).
    for (const auto& [name, value] : options.headers) {
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* longer = curl_slist_append(t->headers, line.c_str());
        if (!longer) return nullptr;
        t->headers = longer;
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
    return t;
}

bool CurlTransport::Begin(HttpRequest::Transfer& transfer) {
    auto& t = static_cast<CurlTransfer&>(transfer);
    if (curl_multi_add_handle(_multi, t.easy) != CURLM_OK) return false;
    t.multi = _multi;
    return true;
}

std::vector<HttpOutcome> CurlTransport::Work(bool onlyWhenDue) {
    std::vector<HttpOutcome> ended;
    CURLM* multi = _multi;
    if (!multi) return ended;
    if (onlyWhenDue) {
        // curl_multi_perform looks at every transfer's socket in turn; most frames nothing has
        // happened, so one poll over all of them (no waiting) and the timer decide first.
        long dueMs = -1;
        curl_multi_timeout(multi, &dueMs);
        if (dueMs != 0) {
            int ready = 0;
            curl_multi_wait(multi, nullptr, 0, 0, &ready);
            if (ready == 0) return ended;
        }
    }
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        CurlTransfer* t = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
        if (t && t->request && !t->request->IsDone()) ended.push_back(Outcome(*t, message->data.result));
    }
    return ended;
}

} // namespace

std::unique_ptr<HttpTransport> HttpTransport::MakeDefault() { return std::make_unique<CurlTransport>(); }

} // namespace Platform

#endif // __EMSCRIPTEN__
