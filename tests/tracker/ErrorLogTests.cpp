// Errors that repeat (a full disk fails every write) are logged once, then as "N more like it"
// once an interval, not once a request.
#include <future>

#include "TrackerTestSupport.h"
#include "tracker/Committer.h"
#include "tracker/ErrorLog.h"

using namespace TrackerTest;

namespace {

using Clock = Tracker::RepeatedLines::Clock;

TEST(RepeatedErrors, ALineIsWrittenOnceThenCountedOnceAnInterval) {
    std::vector<std::string> out;
    Tracker::RepeatedLines log(std::chrono::seconds(10), [&](const std::string& line) { out.push_back(line); });
    const Clock::time_point t0{};
    auto at = [&](int seconds) { return t0 + std::chrono::seconds(seconds); };
    struct Step {
        int second;
        const char* write; // nullptr: FlushDue
        std::vector<std::string> written;
    };
    const std::vector<Step> steps = {
        {0, "disk full", {"disk full"}},
        {1, "disk full", {}},
        {2, "other", {"other"}},
        {5, "disk full", {}},
        {9, nullptr, {}},
        {10, "disk full", {"3 more like it: disk full"}}, // the two held back and this one
        {11, "disk full", {}},
        {12, "disk full", {}},
        {21, nullptr, {"2 more like it: disk full"}},     // a burst that ended is counted too
        {31, nullptr, {}},                                // quiet for an interval: forgotten
        {32, "disk full", {"disk full"}},
        {45, "disk full", {"disk full"}},                 // nothing held back: the line itself
    };
    for (const Step& s : steps) {
        out.clear();
        if (s.write) log.Write(s.write, at(s.second));
        else log.FlushDue(at(s.second));
        EXPECT_EQ(out, s.written) << "at " << s.second << " s";
    }
    out.clear();
    log.Write("disk full", at(46));
    log.Flush();
    EXPECT_EQ(out, (std::vector<std::string>{"1 more like it: disk full"}));
}

// A database that takes no write, as on a full disk.
class FullDisk final : public Tracker::Db {
public:
    Tracker::DbKind Kind() const override { return Tracker::DbKind::Sqlite; }
    void Script(const std::string&) override {}
    Tracker::Rows Run(const std::string&, const std::vector<Tracker::Value>&) override {
        throw Tracker::DbError("database or disk is full");
    }
};

TEST(RepeatedErrors, AFullDiskFailingEveryWriteLogsOneLineNotOneAWrite) {
    testing::internal::CaptureStderr();
    size_t failed = 0;
    {
        Tracker::Committer writer([] { return std::make_unique<FullDisk>(); });
        std::vector<std::future<bool>> answers;
        for (int i = 0; i < 500; ++i) {
            auto done = std::make_shared<std::promise<bool>>();
            answers.push_back(done->get_future());
            ASSERT_TRUE(writer.Submit(std::to_string(i), [](Tracker::Db& db) { db.Run("INSERT", {}); },
                                      [done](bool committed) { done->set_value(committed); }));
        }
        for (auto& a : answers) failed += a.get() ? 0 : 1;
    }
    const std::string during = testing::internal::GetCapturedStderr();
    EXPECT_EQ(failed, 500u); // every write is answered, as failed (the client retries -1)
    EXPECT_EQ(during, "tracker: write failed: database or disk is full\n");
    testing::internal::CaptureStderr();
    Tracker::FlushErrorLog(true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tracker: 499 more like it: write failed: database or disk is full\n");
}

} // namespace
