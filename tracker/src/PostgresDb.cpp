#include <pqxx/pqxx>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "tracker/Database.h"

namespace Tracker {

std::unique_ptr<Db> OpenPostgres(const std::string& url, DbAccess access, DbTimeouts timeouts);

namespace {

// The client-side bound on a call: PostgreSQL's statement_timeout is the server's, and a server
// that stopped (or a network that stopped carrying packets) never sends its error. At a call's
// deadline the watchdog shuts the connection's socket down, so libpq's blocked read returns and
// the call fails; the connection is then discarded. The socket is never closed here, so its
// number cannot be reused under the watch.
class Watchdog {
public:
    using Clock = std::chrono::steady_clock;
    static Watchdog& Instance() {
        static Watchdog watchdog;
        return watchdog;
    }
    uint64_t Arm(int socket, Clock::time_point deadline) {
        std::lock_guard lock(_mutex);
        const uint64_t id = ++_next;
        _watches.emplace(id, Watch{socket, deadline, false});
        if (!_thread.joinable()) _thread = std::thread([this] { Loop(); });
        // Deadlines mostly come later than those watched already: the watchdog is woken only
        // when this one is due before it means to look again (a wake-up per call would cost a
        // context switch per statement).
        if (deadline < _sleepsUntil) {
            _sleepsUntil = deadline;
            _wake.notify_one();
        }
        return id;
    }
    // True when the deadline passed and the socket was shut down.
    bool Disarm(uint64_t id) {
        std::lock_guard lock(_mutex);
        auto it = _watches.find(id);
        const bool fired = it != _watches.end() && it->second.fired;
        if (it != _watches.end()) _watches.erase(it);
        return fired;
    }
    ~Watchdog() {
        {
            std::lock_guard lock(_mutex);
            _stopping = true;
        }
        _wake.notify_one();
        if (_thread.joinable()) _thread.join();
    }

private:
    struct Watch {
        int socket;
        Clock::time_point deadline;
        bool fired;
    };
    void Loop() {
        std::unique_lock lock(_mutex);
        while (!_stopping) {
            auto next = Clock::time_point::max();
            const auto now = Clock::now();
            for (auto& [id, w] : _watches) {
                if (w.fired) continue;
                if (w.deadline <= now) {
                    w.fired = true;
                    ::shutdown(w.socket, SHUT_RDWR);
                } else {
                    next = std::min(next, w.deadline);
                }
            }
            _sleepsUntil = next;
            if (next == Clock::time_point::max()) _wake.wait(lock);
            else _wake.wait_until(lock, next);
        }
    }
    std::mutex _mutex;
    std::condition_variable _wake;
    std::map<uint64_t, Watch> _watches;
    uint64_t _next = 0;
    Clock::time_point _sleepsUntil = Clock::time_point::min(); // when the watchdog looks next
    bool _stopping = false;
    std::thread _thread;
};

// The URL with libpq's connect_timeout (whole seconds, at least 2) unless it names one.
std::string WithConnectTimeout(const std::string& url, std::chrono::milliseconds timeout) {
    if (url.find("connect_timeout=") != std::string::npos) return url;
    const auto seconds = std::max<int64_t>(2, (timeout.count() + 999) / 1000);
    return url + (url.find('?') == std::string::npos ? "?" : "&") + "connect_timeout=" + std::to_string(seconds);
}

class PostgresDb final : public Db {
public:
    PostgresDb(const std::string& url, DbAccess access, DbTimeouts timeouts) try : _conn(WithConnectTimeout(url, timeouts.connect)) {
        SetCallTimeout(timeouts.call);
        Script("SET client_min_messages = warning");
        if (access == DbAccess::ReadOnly) Script("SET default_transaction_read_only = on");
        // The server's own bound, for waits it can see (locks, long statements).
        if (timeouts.call.count() > 0) Script("SET statement_timeout = " + std::to_string(timeouts.call.count()));
    } catch (const std::exception& e) {
        // libpq's messages name host and port, never the password.
        throw DbError(std::string("cannot connect to PostgreSQL: ") + e.what());
    }

    DbKind Kind() const override { return DbKind::Postgres; }

    // _broken is never reset, so a lost connection stays unhealthy and the caller has to open a
    // new Db, as Server::Impl::Admin does.
    bool Healthy() const override { return !_broken && _conn.is_open(); }

    void Script(const std::string& sql) override {
        Guard([&] {
            // A nontransaction issues no BEGIN of its own, so a transaction the caller started
            // with an earlier statement stays in force across calls.
            pqxx::nontransaction tx(_conn);
            tx.exec(sql);
        });
    }

    Rows Run(const std::string& sql, const std::vector<Value>& params) override {
        Rows rows;
        Guard([&] {
            const std::string& name = Prepare(sql);
            std::vector<std::string> texts(params.size());
            // Entries left at nullptr are sent as SQL NULL. Both vectors get their full size up
            // front, because the pointers refer into texts and growing it could invalidate them.
            std::vector<const char*> pointers(params.size(), nullptr);
            for (size_t i = 0; i < params.size(); ++i) {
                const Value& v = params[i];
                if (auto p = std::get_if<int64_t>(&v)) texts[i] = std::to_string(*p);
                else if (auto d = std::get_if<double>(&v)) texts[i] = pqxx::to_string(*d);
                else if (auto s = std::get_if<std::string>(&v)) texts[i] = *s;
                else continue;
                pointers[i] = texts[i].c_str();
            }
            pqxx::nontransaction tx(_conn);
            const pqxx::result result = tx.exec_prepared(name, pqxx::prepare::make_dynamic_params(pointers));
            rows.reserve(result.size());
            for (const auto& r : result) {
                Row row;
                row.cols.reserve(r.size());
                for (const auto& field : r) {
                    if (field.is_null()) {
                        row.cols.emplace_back(std::monostate{});
                        continue;
                    }
                    // Types not listed below arrive in PostgreSQL's text form, so a boolean true
                    // becomes the string "t".
                    const pqxx::oid type = field.type();
                    // int2, int4, int8; float4, float8, numeric
                    if (type == 20 || type == 21 || type == 23) row.cols.emplace_back(field.as<int64_t>());
                    else if (type == 700 || type == 701 || type == 1700) row.cols.emplace_back(field.as<double>());
                    else row.cols.emplace_back(std::string(field.c_str(), field.size()));
                }
                rows.push_back(std::move(row));
            }
        });
        return rows;
    }

private:
    template <class F> void Guard(F&& f) {
        if (_broken) throw DbError("PostgreSQL connection lost");
        const auto deadline = CallDeadline();
        if (deadline && *deadline <= Clock::now()) throw DbTimeout("PostgreSQL did not answer in time");
        const uint64_t watch = deadline ? Watchdog::Instance().Arm(_conn.sock(), *deadline) : 0;
        auto timedOut = [&] { return watch != 0 && Watchdog::Instance().Disarm(watch); };
        try {
            f();
        } catch (const pqxx::broken_connection& e) {
            _broken = true;
            if (timedOut()) throw DbTimeout("PostgreSQL did not answer in time");
            throw DbError(std::string("PostgreSQL connection lost: ") + e.what());
        } catch (const pqxx::sql_error& e) {
            const bool late = timedOut();
            if (late) _broken = true;
            // 57014: statement_timeout (or a cancel) ended the statement.
            if (late || e.sqlstate() == "57014") throw DbTimeout(std::string("PostgreSQL did not answer in time: ") + e.what());
            throw DbError(e.what());
        } catch (const DbError&) {
            if (timedOut()) _broken = true;
            throw;
        } catch (const std::exception& e) {
            if (timedOut()) {
                _broken = true;
                throw DbTimeout(std::string("PostgreSQL did not answer in time: ") + e.what());
            }
            throw DbError(e.what());
        }
        if (timedOut()) { // it answered as the socket went down: the connection is gone all the same
            _broken = true;
        }
    }

    // Each distinct SQL text is prepared once and named by map size: s1, then s2. It is recorded
    // only after prepare succeeds. Varying values belong in params, since every new text adds an
    // entry.
    const std::string& Prepare(const std::string& sql) {
        auto it = _statements.find(sql);
        if (it != _statements.end()) return it->second;
        std::string name = "s" + std::to_string(_statements.size() + 1);
        _conn.prepare(name, sql);
        return _statements.emplace(sql, std::move(name)).first->second;
    }

    pqxx::connection _conn;
    bool _broken = false;
    std::unordered_map<std::string, std::string> _statements;
};

} // namespace

std::unique_ptr<Db> OpenPostgres(const std::string& url, DbAccess access, DbTimeouts timeouts) {
    return std::make_unique<PostgresDb>(url, access, timeouts);
}

} // namespace Tracker
