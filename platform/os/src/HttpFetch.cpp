// The browser's transport: emscripten_fetch, asynchronous on the browser's event loop (no
// synchronous XHR, no ASYNCIFY, no threads). Its callbacks run between two frames and only note
// how a transfer ended; Work hands that to the poller at the start of the next frame.
#ifdef __EMSCRIPTEN__

#include <emscripten/emscripten.h>
#include <emscripten/fetch.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/HttpTransport.h"

// True when the browser can parse `url`: XMLHttpRequest.open throws on one it cannot, and that
// would unwind through the frame.
EM_JS(int, roofshot_http_url_parses, (const char* url), {
    try {
        new URL(UTF8ToString(url));
        return 1;
    } catch (e) {
        return 0;
    }
});

// Stops the XMLHttpRequest behind fetch `id`; true when it no longer runs (stopped now or ended
// before). emscripten 3.1.6 frees a fetch on close but leaves its XMLHttpRequest running, whose
// later events would write into the freed memory; later versions stop it themselves. False when
// the request cannot be found (then it may still run).
EM_JS(int, roofshot_http_stop, (unsigned id), {
    var xhrs = typeof Fetch !== 'undefined' ? Fetch.xhrs : undefined;
    if (!xhrs) return 0;
    var xhr = typeof xhrs.get === 'function' ? (xhrs.has(id) ? xhrs.get(id) : undefined) : xhrs[id - 1];
    if (!xhr) return 0;
    if (xhr.readyState > 0 && xhr.readyState < 4) xhr.abort();
    return 1;
});

namespace Platform {

namespace {

// userData of a fetch whose request is gone while the browser still runs it: its end closes it.
char Orphaned;

struct FetchTransfer;

// The transfers a transport has made and not dropped yet, in the order they were made.
using LiveTransfers = std::vector<FetchTransfer*>;

struct FetchTransfer final : HttpRequest::Transfer {
    LiveTransfers* owner = nullptr;
    HttpRequest* request = nullptr;
    std::string url;
    std::string body; // sent from here: it must outlive the fetch
    // Name, value, name, value, ..., null: what emscripten_fetch takes (and copies).
    std::vector<std::string> headerText;
    std::vector<const char*> headers;
    int timeoutMs = 0;
    size_t maxBytes = 0;
    double startedMs = 0;
    emscripten_fetch_t* fetch = nullptr;
    bool xhrDone = false;  // the browser has ended the request
    bool ended = false;    // the outcome below is decided
    bool reported = false; // and handed to the poller
    long code = 0;
    std::string text;
    std::string error;

    ~FetchTransfer() override {
        if (owner) std::erase(*owner, this);
        if (!fetch) return;
        if (xhrDone || roofshot_http_stop(fetch->id)) {
            fetch->userData = nullptr; // the close calls onerror for a fetch not done: ignored
            emscripten_fetch_close(fetch);
        } else {
            fetch->userData = &Orphaned;
        }
    }

    void End(long status, std::string body, std::string why) {
        ended = true;
        code = status;
        text = std::move(body);
        error = std::move(why);
    }

    // onsuccess (2xx) and onerror (any other status, no response, time-out).
    static void OnEnd(emscripten_fetch_t* f) {
        if (f->userData == &Orphaned) {
            f->userData = nullptr;
            emscripten_fetch_close(f);
            return;
        }
        auto* t = static_cast<FetchTransfer*>(f->userData);
        if (!t) return;
        t->xhrDone = true;
        if (t->ended) return;
        const long status = f->status;
        if (status == 0 || status == 0xFFFF) {
            // The browser tells no reason (a refused connection and a refused origin look the same);
            // a time-out is told by the time it took, since the limit is ours.
            const bool late = t->timeoutMs > 0 && emscripten_get_now() - t->startedMs + 1 >= t->timeoutMs;
            return t->End(0, {}, late ? "timed out" : "network error");
        }
        if (f->numBytes > t->maxBytes) return t->End(0, {}, "response too large");
        t->End(status, f->data ? std::string(f->data, static_cast<size_t>(f->numBytes)) : std::string(), {});
    }

    // Stops a body over the cap as soon as its length or its bytes so far show it, before the
    // browser copies all of it into memory.
    static void OnProgress(emscripten_fetch_t* f) {
        if (f->userData == &Orphaned || !f->userData) return;
        auto* t = static_cast<FetchTransfer*>(f->userData);
        if (t->ended || (f->totalBytes <= t->maxBytes && f->dataOffset <= t->maxBytes)) return;
        t->End(0, {}, "response too large");
        if (roofshot_http_stop(f->id)) t->xhrDone = true;
    }
};

class FetchTransport final : public HttpTransport {
public:
    ~FetchTransport() override {
        for (FetchTransfer* t : _live) t->owner = nullptr;
    }

    bool Available() const override { return true; }
    bool CanWait() const override { return false; }
    std::unique_ptr<HttpRequest::Transfer> Prepare(HttpRequest& request, std::string body,
                                                   const HttpOptions& options) override;
    bool Begin(HttpRequest::Transfer& transfer) override;
    std::vector<HttpOutcome> Work(bool onlyWhenDue) override;
    void Wait(int /*maxMs*/) override {}

private:
    LiveTransfers _live;
};

std::unique_ptr<HttpRequest::Transfer> FetchTransport::Prepare(HttpRequest& request, std::string body,
                                                               const HttpOptions& options) {
    auto t = std::make_unique<FetchTransfer>();
    t->owner = &_live;
    t->request = &request;
    t->url = request.Url();
    t->body = std::move(body);
    t->timeoutMs = std::max(0, options.timeoutMs);
    t->maxBytes = options.maxResponseBytes;
    // A form with this type alone is a "simple" request, sent without a preflight; headers of
    // the caller's own make the browser ask the server first (CORS).
    t->headerText = {"Content-Type", "application/x-www-form-urlencoded"};
    for (const auto& [name, value] : options.headers) {
        t->headerText.push_back(name);
        t->headerText.push_back(value);
    }
    for (const std::string& text : t->headerText) t->headers.push_back(text.c_str());
    t->headers.push_back(nullptr);
    _live.push_back(t.get());
    return t;
}

bool FetchTransport::Begin(HttpRequest::Transfer& transfer) {
    auto& t = static_cast<FetchTransfer&>(transfer);
    if (!roofshot_http_url_parses(t.url.c_str())) return false;
    emscripten_fetch_attr_t attr;
    emscripten_fetch_attr_init(&attr);
    std::strcpy(attr.requestMethod, "POST");
    // Into memory, always over the network (REPLACE: never an answer from the fetch's cache).
    attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY | EMSCRIPTEN_FETCH_REPLACE;
    attr.timeoutMSecs = static_cast<unsigned long>(t.timeoutMs); // 0: no limit
    attr.requestHeaders = t.headers.data();
    attr.requestData = t.body.data();
    attr.requestDataSize = t.body.size();
    attr.userData = &t;
    attr.onsuccess = &FetchTransfer::OnEnd;
    attr.onerror = &FetchTransfer::OnEnd;
    attr.onprogress = &FetchTransfer::OnProgress;
    t.startedMs = emscripten_get_now();
    t.fetch = emscripten_fetch(&attr, t.url.c_str());
    return t.fetch != nullptr;
}

std::vector<HttpOutcome> FetchTransport::Work(bool /*onlyWhenDue*/) {
    std::vector<HttpOutcome> ended;
    for (FetchTransfer* t : _live) {
        if (!t->ended || t->reported || !t->request || t->request->IsDone()) continue;
        t->reported = true;
        ended.push_back({t->request, t->code, std::move(t->text), std::move(t->error)});
    }
    return ended;
}

} // namespace

std::unique_ptr<HttpTransport> HttpTransport::MakeDefault() { return std::make_unique<FetchTransport>(); }

} // namespace Platform

#endif // __EMSCRIPTEN__
