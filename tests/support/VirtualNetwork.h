#pragma once
// An HTTP transport for the current engine whose replies come on the engine's clock
// (Time::RealtimeSinceStartup, virtual in tests): a scripted reply arrives once its Delay has
// passed on that clock, and a request's time-out (HttpOptions::timeoutMs) ends it with
// "timed out" at that moment of the clock, before a later reply or a reply that never comes. So
// a test of time-outs steps frames instead of waiting for libcurl's wall-clock timers.
//
//   auto& network = *TestSupport::VirtualNetwork::Install(); // owned by the engine from now on
//   network.Script("/tracker/initialize", Reply::Json(200, "{}").Delay(6500));
//   ... PostForm(any http URL ending in that path), step the engine 6.5 s ...
//
// Scripts and records as TestHttpServer does (ReplyScript.h), matching the URL's path only.
// Drop ends a request with "connection closed", Reset with "connection reset"; a body above
// HttpOptions::maxResponseBytes with "response too large"; Trickle and WithoutLength change
// nothing here. The recorded headers are those the transport's contract sets (Content-Type,
// Content-Length or Transfer-Encoding, Expect when asked) and the caller's.
#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Time.h"
#include "platform/os/Http.h"
#include "platform/os/HttpTransport.h"
#include "support/ReplyScript.h"

namespace TestSupport {

class VirtualNetwork final : public Platform::HttpTransport, public ReplyScript {
public:
    // Puts a new one under the current engine, which owns it until it ends; null without an engine.
    static VirtualNetwork* Install() {
        if (!Platform::Engine::Current()) return nullptr;
        auto network = std::make_unique<VirtualNetwork>();
        VirtualNetwork* raw = network.get();
        Platform::Http::UseTransport(std::move(network));
        return raw;
    }

    ~VirtualNetwork() override {
        for (Transfer* t : _live) t->owner = nullptr;
    }

    // Requests started whose end (a reply or a time-out) lies later on the clock.
    size_t Waiting() const {
        const double now = Platform::Time::RealtimeSinceStartup();
        return static_cast<size_t>(std::count_if(_live.begin(), _live.end(), [&](const Transfer* t) {
            return t->begun && !t->reported && t->EndsAt() > now + kEpsilon;
        }));
    }

    bool Available() const override { return true; }
    bool CanWait() const override { return false; }
    void Wait(int) override {}

    std::unique_ptr<Platform::HttpRequest::Transfer> Prepare(Platform::HttpRequest& request, std::string body,
                                                             const Platform::HttpOptions& options) override {
        auto t = std::make_unique<Transfer>();
        t->owner = this;
        t->request = &request;
        t->options = options;
        RecordedRequest& r = t->sent;
        r.method = "POST";
        const std::string& url = request.Url();
        const size_t hostStart = url.find("://") + 3;
        const size_t pathStart = url.find('/', hostStart);
        r.target = pathStart == std::string::npos ? "/" : url.substr(pathStart);
        r.path = r.target.substr(0, r.target.find('?'));
        r.version = "HTTP/1.1";
        r.headers.emplace_back("Host", url.substr(hostStart, pathStart - hostStart));
        r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
        if (options.chunkedTransfer) r.headers.emplace_back("Transfer-Encoding", "chunked");
        else r.headers.emplace_back("Content-Length", std::to_string(body.size()));
        if (options.useHttpContinue) r.headers.emplace_back("Expect", "100-continue");
        for (const auto& header : options.headers) r.headers.push_back(header);
        r.body = std::move(body);
        _live.push_back(t.get());
        return t;
    }

    bool Begin(Platform::HttpRequest::Transfer& transfer) override {
        auto& t = static_cast<Transfer&>(transfer);
        t.begun = true;
        t.startedAt = Platform::Time::RealtimeSinceStartup();
        t.reply = Take(t.sent.path);
        Record(t.sent);
        return true;
    }

    std::vector<Platform::HttpOutcome> Work(bool) override {
        std::vector<Platform::HttpOutcome> ended;
        const double now = Platform::Time::RealtimeSinceStartup() + kEpsilon;
        for (Transfer* t : _live) {
            if (!t->begun || t->reported || !t->request || t->request->IsDone() || t->EndsAt() > now) continue;
            t->reported = true;
            Platform::HttpOutcome o;
            o.request = t->request;
            if (t->TimesOut()) o.error = "timed out";
            else if (t->reply.kind == Reply::Kind::Drop) o.error = "connection closed";
            else if (t->reply.kind == Reply::Kind::Reset) o.error = "connection reset";
            else if (t->reply.body.size() > t->options.maxResponseBytes) o.error = "response too large";
            else {
                o.code = t->reply.status;
                o.text = t->reply.body;
            }
            ended.push_back(std::move(o));
        }
        return ended;
    }

private:
    static constexpr double kEpsilon = 1e-6; // the clock's sums of float frame times
    static constexpr double kNever = std::numeric_limits<double>::infinity();

    struct Transfer final : Platform::HttpRequest::Transfer {
        VirtualNetwork* owner = nullptr;
        Platform::HttpRequest* request = nullptr;
        Platform::HttpOptions options;
        RecordedRequest sent;
        Reply reply;
        double startedAt = 0;
        bool begun = false;
        bool reported = false;

        ~Transfer() override {
            if (owner) std::erase(owner->_live, this);
        }
        double RepliesAt() const { return reply.kind == Reply::Kind::Never ? kNever : startedAt + reply.delayMs / 1000.0; }
        double TimeoutAt() const { return options.timeoutMs > 0 ? startedAt + options.timeoutMs / 1000.0 : kNever; }
        bool TimesOut() const { return TimeoutAt() <= RepliesAt(); }
        double EndsAt() const { return std::min(RepliesAt(), TimeoutAt()); }
    };

    std::vector<Transfer*> _live; // prepared and not dropped, in the order they were made
};

} // namespace TestSupport
