#pragma once
// Group commit: writes from all connections queue here and one thread runs whatever has queued
// up in a single transaction, so a burst of requests costs one commit (one fsync) instead of
// one each. A request is answered only after the transaction holding its write committed.
//
// Deadlines: a batch's transaction must end within `transactionTimeout`, and every write is
// answered within `answerWithin` of its submission whatever the database does: a write still
// queued then is dropped unrun and answered "not committed"; one whose transaction is still
// running is answered so too, and may commit later (the client's retry carries the same
// Idempotency-Key, so it is not applied twice).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tracker/Database.h"
#include "tracker/Metrics.h"

namespace Tracker {

struct CommitterOptions {
    size_t maxQueued = 20000;
    size_t maxBatch = 1000;
    std::chrono::milliseconds answerWithin{0};       // 0: no deadline
    std::chrono::milliseconds transactionTimeout{0}; // 0: the connection's own bounds only
};

struct CommitterStats {
    uint64_t batches = 0, committed = 0, failed = 0;
    uint64_t dbErrors = 0;    // failed statements and lost connections
    uint64_t dbDeadlines = 0; // transactions the database did not finish in time
    uint64_t answeredLate = 0; // writes answered at their deadline, unfinished
    uint64_t committedLate = 0; // of those, committed after the answer
    size_t queued = 0;
};

class Committer {
public:
    using Work = std::function<void(Db&)>;
    using Done = std::function<void(bool committed)>;
    using Opener = std::function<std::unique_ptr<Db>()>;

    explicit Committer(Opener open, CommitterOptions options = {});
    ~Committer();
    Committer(const Committer&) = delete;
    Committer& operator=(const Committer&) = delete;

    // Queues one write. False (and `done` is not called) when the queue is full or stopping.
    // A batch runs its writes ordered by `order` (ties in arrival order): with every process
    // taking row locks in the same order, two processes' batches cannot deadlock on PostgreSQL.
    // `done` is called exactly once, on the writer's thread or at the deadline on another.
    bool Submit(std::string order, Work work, Done done);
    // Finishes what is queued, then stops the threads.
    void Stop();

    CommitterStats Stats() const;
    const Histogram& BatchSizes() const { return _batchSizes; }

private:
    struct Pending {
        Done done;
        std::chrono::steady_clock::time_point deadline;
        std::atomic<bool> answered{false};
        bool Answer(bool committed); // false when answered already
    };
    struct Job {
        std::string order;
        Work work;
        std::shared_ptr<Pending> pending;
    };
    void Loop();
    void Reap();
    void RunBatch(std::deque<Job>& batch);
    bool EnsureDb();

    Opener _open;
    std::unique_ptr<Db> _db;
    const CommitterOptions _options;
    mutable std::mutex _mutex;
    std::condition_variable _wake, _reaperWake;
    std::deque<Job> _queue;
    std::vector<std::shared_ptr<Pending>> _inFlight; // the running batch's writes
    bool _stopping = false, _reaperStopping = false;
    bool _idle = false; // the writer waits for work
    std::atomic<uint64_t> _batches{0}, _committed{0}, _failed{0}, _dbErrors{0}, _dbDeadlines{0}, _answeredLate{0},
        _committedLate{0};
    Histogram _batchSizes{{1, 2, 5, 10, 20, 50, 100, 200, 500, 1000}};
    std::thread _thread, _reaper;
};

} // namespace Tracker
