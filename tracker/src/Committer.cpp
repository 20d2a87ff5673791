#include "tracker/Committer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "tracker/ErrorLog.h"
#include "tracker/Text.h"

namespace Tracker {

Committer::Committer(Opener open, size_t maxQueued, size_t maxBatch)
    : _open(std::move(open)), _maxQueued(maxQueued), _maxBatch(maxBatch) {
    _db = _open(); // a failure here is a start-up error and propagates
    _thread = std::thread([this] { Loop(); });
}

Committer::~Committer() { Stop(); }

bool Committer::Submit(std::string order, Work work, Done done) {
    bool wake;
    {
        std::lock_guard lock(_mutex);
        if (_stopping || _queue.size() >= _maxQueued) return false;
        _queue.push_back({std::move(order), std::move(work), std::move(done)});
        // A busy writer takes the queue when its commit is done; only an idle one needs waking.
        wake = _idle;
    }
    if (wake) _wake.notify_one();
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
}

void Committer::Loop() {
    for (;;) {
        std::deque<Job> batch;
        {
            std::unique_lock lock(_mutex);
            _idle = true;
            _wake.wait(lock, [&] { return _stopping || !_queue.empty(); });
            _idle = false;
            if (_queue.empty()) return; // stopping and drained
            while (!_queue.empty() && batch.size() < _maxBatch) {
                batch.push_back(std::move(_queue.front()));
                _queue.pop_front();
            }
        }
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
        LogError("storage unavailable: " + Printable(e.what(), 500));
        // Do not spin while the database is down; the failed requests are retried by clients.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return false;
    }
}

void Committer::RunBatch(std::deque<Job>& batch) {
    std::vector<bool> ok(batch.size(), false);
    auto finish = [&] {
        for (size_t i = 0; i < batch.size(); ++i) {
            if (!batch[i].done) continue;
            try {
                batch[i].done(ok[i]);
            } catch (const std::exception& e) {
                // The writer's thread serves every request: one answer that fails must not end it.
                LogError("answering a write failed: " + Printable(e.what(), 500));
            } catch (...) {
                LogError("answering a write failed");
            }
        }
    };
    if (!EnsureDb()) return finish();

    // Fast path: everything in one transaction.
    try {
        InTransaction(*_db, [&] {
            for (auto& job : batch) job.work(*_db);
        });
        ok.assign(batch.size(), true);
        return finish();
    } catch (const std::exception& e) {
        if (batch.size() == 1) {
            LogError("write failed: " + Printable(e.what(), 500));
            return finish();
        }
    }
    // One write failed and took the batch with it: run each on its own so only that one fails.
    for (size_t i = 0; i < batch.size(); ++i) {
        if (!EnsureDb()) break;
        try {
            InTransaction(*_db, [&] { batch[i].work(*_db); });
            ok[i] = true;
        } catch (const std::exception& e) {
            LogError("write failed: " + Printable(e.what(), 500));
        }
    }
    finish();
}

} // namespace Tracker
