#include "tracker/Committer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "tracker/ErrorLog.h"
#include "tracker/Text.h"

namespace Tracker {

using Clock = std::chrono::steady_clock;

bool Committer::Pending::Answer(bool committed) {
    if (answered.exchange(true)) return false;
    if (done) done(committed);
    return true;
}

Committer::Committer(Opener open, CommitterOptions options) : _open(std::move(open)), _options(options) {
    _db = _open(); // a failure here is a start-up error and propagates
    _thread = std::thread([this] { Loop(); });
    if (_options.answerWithin.count() > 0) _reaper = std::thread([this] { Reap(); });
}

Committer::~Committer() { Stop(); }

bool Committer::Submit(std::string order, Work work, Done done) {
    bool wake, wakeReaper;
    {
        std::lock_guard lock(_mutex);
        if (_stopping || _queue.size() >= _options.maxQueued) return false;
        auto pending = std::make_shared<Pending>();
        pending->done = std::move(done);
        pending->deadline = _options.answerWithin.count() > 0 ? Clock::now() + _options.answerWithin : Clock::time_point::max();
        // The reaper sleeps until the queue's first deadline; a first one is news to it.
        wakeReaper = _queue.empty();
        _queue.push_back({std::move(order), std::move(work), std::move(pending)});
        // A busy writer takes the queue when its commit is done; only an idle one needs waking.
        wake = _idle;
    }
    if (wake) _wake.notify_one();
    if (wakeReaper && _reaper.joinable()) _reaperWake.notify_one();
    return true;
}

void Committer::Stop() {
    {
        std::lock_guard lock(_mutex);
        if (_stopping && !_thread.joinable()) return;
        _stopping = true;
    }
    _wake.notify_all();
    if (_thread.joinable()) _thread.join();
    {
        std::lock_guard lock(_mutex);
        _reaperStopping = true;
    }
    _reaperWake.notify_all();
    if (_reaper.joinable()) _reaper.join();
}

CommitterStats Committer::Stats() const {
    CommitterStats s;
    s.batches = _batches.load();
    s.committed = _committed.load();
    s.failed = _failed.load();
    s.dbErrors = _dbErrors.load();
    s.dbDeadlines = _dbDeadlines.load();
    s.answeredLate = _answeredLate.load();
    s.committedLate = _committedLate.load();
    std::lock_guard lock(_mutex);
    s.queued = _queue.size();
    return s;
}

// Answers every write whose deadline came: queued ones leave the queue unrun, running ones are
// answered and left to their transaction. Never holds the lock while answering.
void Committer::Reap() {
    std::unique_lock lock(_mutex);
    while (!_reaperStopping) {
        const auto now = Clock::now();
        std::vector<std::shared_ptr<Pending>> due;
        // Deadlines grow along the queue (one time-out for all), so the expired ones are in front.
        while (!_queue.empty() && _queue.front().pending->deadline <= now) {
            due.push_back(std::move(_queue.front().pending));
            _queue.pop_front();
        }
        auto next = _queue.empty() ? Clock::time_point::max() : _queue.front().pending->deadline;
        for (auto& p : _inFlight) {
            if (p->answered.load()) continue;
            if (p->deadline <= now) due.push_back(p);
            else next = std::min(next, p->deadline);
        }
        if (!due.empty()) {
            lock.unlock();
            for (auto& p : due)
                if (p->Answer(false)) ++_answeredLate;
            due.clear();
            lock.lock();
            continue;
        }
        if (next == Clock::time_point::max()) _reaperWake.wait(lock);
        else _reaperWake.wait_until(lock, next);
    }
}

void Committer::Loop() {
    for (;;) {
        std::deque<Job> batch;
        {
            std::unique_lock lock(_mutex);
            _inFlight.clear();
            _idle = true;
            _wake.wait(lock, [&] { return _stopping || !_queue.empty(); });
            _idle = false;
            if (_queue.empty()) return; // stopping and drained
            while (!_queue.empty() && batch.size() < _options.maxBatch) {
                _inFlight.push_back(_queue.front().pending);
                batch.push_back(std::move(_queue.front()));
                _queue.pop_front();
            }
        }
        if (_reaper.joinable()) _reaperWake.notify_one(); // it watches the running writes now
        std::stable_sort(batch.begin(), batch.end(), [](const Job& a, const Job& b) { return a.order < b.order; });
        RunBatch(batch);
    }
}

bool Committer::EnsureDb() {
    if (_db && _db->Healthy()) return true;
    try {
        _db = _open();
        return true;
    } catch (const std::exception& e) {
        ++_dbErrors;
        LogError("storage unavailable: " + Printable(e.what(), 500));
        // Do not spin while the database is down; the failed requests are retried by clients.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return false;
    }
}

void Committer::RunBatch(std::deque<Job>& batch) {
    ++_batches;
    _batchSizes.Observe(static_cast<double>(batch.size()));
    std::vector<bool> ok(batch.size(), false);
    auto finish = [&] {
        for (size_t i = 0; i < batch.size(); ++i) {
            if (ok[i]) ++_committed;
            else ++_failed;
            try {
                if (!batch[i].pending->Answer(ok[i]) && ok[i]) ++_committedLate;
            } catch (const std::exception& e) {
                // The writer's thread serves every request: one answer that fails must not end it.
                LogError("answering a write failed: " + Printable(e.what(), 500));
            } catch (...) {
                LogError("answering a write failed");
            }
        }
    };
    if (!EnsureDb()) return finish();
    // Writes answered at their deadline while the connection was made are not run: their
    // clients were told to try again.
    if (std::any_of(batch.begin(), batch.end(), [](const Job& j) { return j.pending->answered.load(); })) {
        std::deque<Job> live;
        for (auto& j : batch) {
            if (j.pending->answered.load()) ++_failed;
            else live.push_back(std::move(j));
        }
        batch.swap(live);
        ok.assign(batch.size(), false);
        if (batch.empty()) return;
    }
    auto bounded = [&](auto&& run) {
        if (_options.transactionTimeout.count() > 0) _db->SetDeadline(Clock::now() + _options.transactionTimeout);
        try {
            run();
        } catch (...) {
            _db->SetDeadline(std::nullopt);
            throw;
        }
        _db->SetDeadline(std::nullopt);
    };
    auto failed = [&](const std::exception& e) {
        if (dynamic_cast<const DbTimeout*>(&e)) ++_dbDeadlines;
        else ++_dbErrors;
        LogError("write failed: " + Printable(e.what(), 500));
    };

    // Fast path: everything in one transaction.
    try {
        bounded([&] {
            InTransaction(*_db, [&] {
                for (auto& job : batch) job.work(*_db);
            });
        });
        ok.assign(batch.size(), true);
        return finish();
    } catch (const DbTimeout& e) {
        failed(e); // the database is slow or gone: one by one would only wait longer
        return finish();
    } catch (const std::exception& e) {
        if (batch.size() == 1) {
            failed(e);
            return finish();
        }
    }
    // One write failed and took the batch with it: run each on its own so only that one fails.
    for (size_t i = 0; i < batch.size(); ++i) {
        if (batch[i].pending->answered.load()) continue; // answered at its deadline: the client has moved on
        if (!EnsureDb()) break;
        try {
            bounded([&] { InTransaction(*_db, [&] { batch[i].work(*_db); }); });
            ok[i] = true;
        } catch (const DbTimeout& e) {
            failed(e);
            break;
        } catch (const std::exception& e) {
            failed(e);
        }
    }
    finish();
}

} // namespace Tracker
