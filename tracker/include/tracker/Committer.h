#pragma once
// Group commit: writes from all connections queue here and one thread runs whatever has queued
// up in a single transaction, so a burst of requests costs one commit (one fsync) instead of
// one each. A request is answered only after the transaction holding its write committed.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tracker/Database.h"

namespace Tracker {

class Committer {
public:
    using Work = std::function<void(Db&)>;
    using Done = std::function<void(bool committed)>;
    using Opener = std::function<std::unique_ptr<Db>()>;

    Committer(Opener open, size_t maxQueued = 20000, size_t maxBatch = 1000);
    ~Committer();
    Committer(const Committer&) = delete;
    Committer& operator=(const Committer&) = delete;

    // Queues one write. False (and `done` is not called) when the queue is full or stopping.
    // A batch runs its writes ordered by `order` (ties in arrival order): with every process
    // taking row locks in the same order, two processes' batches cannot deadlock on PostgreSQL.
    bool Submit(std::string order, Work work, Done done);
    // Finishes what is queued, then stops the thread.
    void Stop();

private:
    struct Job {
        std::string order;
        Work work;
        Done done;
    };
    void Loop();
    void RunBatch(std::deque<Job>& batch);
    bool EnsureDb();

    Opener _open;
    std::unique_ptr<Db> _db;
    const size_t _maxQueued, _maxBatch;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<Job> _queue;
    bool _stopping = false;
    bool _idle = false; // the writer waits for work
    std::thread _thread;
};

} // namespace Tracker
