/*
 * Drives the player progress recorder through the real client against a scripted loopback tracker
 * and the virtual clock. Steps are started and stopped, finished ones become records, and records
 * are stored in the preferences and uploaded as JSON in a form field until a reply settles them.
 * Most checks compare three views of the same batch: the recorder's counts, the stored text and
 * the requests the server received. Replies and stored preferences have to be set up before the
 * client boots, because it loads and sends what it finds there.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ServiceClientFixture.h"
#include "platform/os/Http.h"
#include "platform/os/Preferences.h"
#include "service_client/KavGmPlayerProgress.h"
#include "service_client/KavGmRequestLog.h"
#include "support/TestHttpServer.h"

using namespace ServiceClientTest;
using KavroGM::KavGm;
using KavroGM::KavGmPlayerProgress;
using Platform::LogChannel;
using Platform::Preferences;

namespace {

constexpr const char* kProgress = "/tracker/updatePlayerProgress";

// The game settings are JSON text inside the JSON answer, hence the escaped quotes; the last piece
// closes the inner object, its string and the outer object.
std::string InitReply(bool trackProgress, bool persistent = false) {
    return std::string(R"({"ServerReturnCode":0,"playerId":77,"gameSettings":"{\"trackProgress\":)") +
           (trackProgress ? "true" : "false") + (persistent ? R"(,\"persistentProgressEnabled\":true)" : "") + R"(}"})";
}

// The upload is a form post; the records are a JSON array held as text in its "progress" field.
nlohmann::json Uploaded(const TestSupport::RecordedRequest& r) { return nlohmann::json::parse(r.FormValue("progress")); }

// Comparison ignores the order of members but not their number, so a record uploaded with an extra
// or missing member does not match.
nlohmann::json Record(const std::string& name, int count, int duration, int status) {
    return {{"stepName", name}, {"stepCount", count}, {"stepDuration", duration}, {"status", status}};
}

// Throws when the stored text is not JSON, which gtest reports as a failure of the test, so use it
// only where a batch is expected to be stored.
nlohmann::json Stored() { return nlohmann::json::parse(Preferences::GetString(KavGmPlayerProgress::PlayerProgressKey)); }

class PlayerProgressTest : public ServiceFixture {
protected:
    // The recorder the client itself owns. Some tests build further ones, which work on the same
    // preference keys.
    KavGmPlayerProgress& Progress() { return *KavGm::PlayerProgress(); }

    // Boots and lets the initialisation finish.
    void Start(bool trackProgress = true) {
        // Call it after the test has scripted the tracker and filled the preferences. The 0.1 s it
        // runs counts towards the GameStart step.
        server.Script(kInitialize, Reply::Json(200, InitReply(trackProgress)));
        Boot();
        Run(0.1);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(KavGm::IsInitialized());
    }
    // Frames without waiting for the network: the upload just started is still in flight.
    void StepWithoutSettling(int frames) {
        // Steps the engine directly, 0.02 s a frame, because Run would also let the network
        // finish.
        for (int i = 0; i < frames; ++i) engine.Step(0.02f);
    }
};

} // namespace

TEST_F(PlayerProgressTest, LevelStepNamesAndTheLevelCheck) {
    // Numbers are padded to three digits and never cut, so level 1000 simply gets a longer name.
    const std::pair<int, const char*> cases[] = {{1, "L001"}, {12, "L012"}, {999, "L999"}, {1000, "L1000"}};
    for (const auto& [level, name] : cases) EXPECT_EQ(KavGmPlayerProgress::LevelStepName(level), name);
    Start();
    Progress().StartProgress(0);
    Progress().StopProgress(-3, 1);
    EXPECT_TRUE(log.Contains(LogChannel::Error, "Level can NOT be lower than 1!"));
    EXPECT_EQ(Progress().RunningSteps().count("L000"), 0u);
    // Level 5 was never started. Stopping looks the step up first, so both the lookup and the stop
    // write their error.
    Progress().StopProgress(5, 1);
    EXPECT_TRUE(log.Contains(LogChannel::Error, "[GetNonFinalizedProgress]: Player progress with key L005 does NOT exist!"));
    EXPECT_TRUE(log.Contains(LogChannel::Error, "[StopProgress]: Player progress with key L005 does NOT exist!"));
}

TEST_F(PlayerProgressTest, AFreshInstallMeasuresGameStartThenLevelsAndSkipsPausedTime) {
    server.Script(kProgress, Reply::Json(200, R"({"ServerReturnCode":0})"));
    Start();
    ASSERT_EQ(Progress().RunningSteps().count("GameStart"), 1u) << "GameStart runs from the client's start";
    // With the 0.1 s spent in Start this makes the 3 s expected for GameStart.
    Run(2.9);
    // Starting the first level finishes GameStart and sets its preference to 1, which keeps later
    // starts from measuring it again; other tests set that preference themselves to be rid of the
    // step.
    Progress().StartProgress();
    EXPECT_EQ(Preferences::GetInt(KavGmPlayerProgress::GameStartKey), 1);
    EXPECT_EQ(Progress().RunningSteps().count("GameStart"), 0u);
    ASSERT_EQ(Progress().RunningSteps().count("L001"), 1u);
    Run(0.2);
    auto requests = server.Requests(kProgress);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(Uploaded(requests[0]), nlohmann::json::array({Record("GameStart", 1, 3, 1)}));
    EXPECT_EQ(requests[0].FormValue("playerId"), "77");
    EXPECT_FALSE(Preferences::HasKey(KavGmPlayerProgress::PlayerProgressKey)) << "delivered: nothing kept";

    Run(4);
    // L001 runs 0.2 + 4 s before the pause and 2 s after it, 6.2 s in all, recorded as 6 whole
    // seconds.
    engine.SetPaused(true);
    Run(30);
    engine.SetPaused(false);
    Run(2);
    Progress().StopProgress(1); // won: the next level step is L002
    Run(0.2);
    requests = server.Requests(kProgress);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(Uploaded(requests[1]), nlohmann::json::array({Record("L001", 1, 6, 1)})) << "30 s of pause do not count";
    EXPECT_EQ(KavGmPlayerProgress::CurrentProgressLevel(), 2);
    Progress().StartProgress();
    EXPECT_EQ(Progress().RunningSteps().count("L002"), 1u);

    // A step already running is refused under the same name, whether the level was given or taken
    // from the progress level as in the call before.
    Progress().StartProgress(2);
    EXPECT_TRUE(log.Contains(LogChannel::Error, "Same progress with key: L002is ALREADY being tracked!"));
}

TEST_F(PlayerProgressTest, StepsStoppedDuringAnUploadWaitAreStoredAndMergeIntoTheNextBatch) {
    // The delayed reply keeps the first upload in flight while further steps are stopped.
    server.Script(kProgress, Reply::Json(200, R"({"ServerReturnCode":0})").Delay(300));
    Start();
    Progress().StartProgress(1); // stops GameStart: an upload begins
    // Two frames start the upload without waiting for its answer; the next line makes sure the
    // test really is in that state.
    StepWithoutSettling(2);
    ASSERT_GT(Platform::Http::InFlight(), 0u);
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Lost twice, so two records with the same key, L0010: the step name followed by the
        // status 0.
        Progress().StopProgress(1, 0);
        Progress().StartProgress(1);
    }
    // Records finished during an upload stay apart from the batch on its way, as changing that
    // batch would change what its key stands for. One sent and two waiting make three pending.
    EXPECT_EQ(Progress().WaitingRecords().size(), 2u);
    EXPECT_EQ(Progress().PendingRecordCount(), 3u);
    // Stored while the upload is in flight: a kill now loses nothing.
    const auto stored = Stored();
    ASSERT_EQ(stored["_values"].size(), 3u);
    // The batch in flight comes first and its count says how many of the leading records belong to
    // it. Waiting records are not merged yet, so their key appears twice.
    EXPECT_EQ(stored["_keys"], nlohmann::json::array({"GameStart1", "L0010", "L0010"}));

    EXPECT_EQ(stored[KavGmPlayerProgress::InFlightMember]["count"], 1) << "GameStart went out, the two wait";

    Run(0.5);
    const auto requests = server.Requests(kProgress);
    ASSERT_EQ(requests.size(), 2u);
    // Merged only when the next batch is built: the two attempts become one record with stepCount
    // 2.
    EXPECT_EQ(Uploaded(requests[1]), nlohmann::json::array({Record("L001", 2, 0, 0)}));
    // The text was stored before the reply came, so a client started from it would repeat the
    // batch under the key the tracker has already seen.
    EXPECT_EQ(stored[KavGmPlayerProgress::InFlightMember]["key"], requests[0].Header("Idempotency-Key"));
    EXPECT_NE(requests[1].Header("Idempotency-Key"), requests[0].Header("Idempotency-Key")) << "a new batch, a new key";
    EXPECT_TRUE(log.Contains("Adding Waiting Progress: L0010 to Finalized Dictionary"));
    EXPECT_EQ(Progress().PendingRecordCount(), 0u);
    EXPECT_FALSE(Preferences::HasKey(KavGmPlayerProgress::PlayerProgressKey));
    EXPECT_EQ(KavGmPlayerProgress::CurrentProgressLevel(), 1) << "a lost level keeps the progress level";
}

TEST_F(PlayerProgressTest, FailedUploadsAreStoredAndRetriedTenSecondsApartWithTheSameBodyAndKey) {
    // Unreachable, an unreadable reply and "try again later" all keep the batch.
    server.ScriptOnce(kProgress, Reply::Empty(502));
    server.ScriptOnce(kProgress, Reply::Text(200, "not json"));
    server.ScriptOnce(kProgress, Reply::Json(503, R"({"ServerReturnCode":-1})"));
    server.Script(kProgress, Reply::Json(200, R"({"ServerReturnCode":0})"));
    Start();
    Progress().StartProgress(1);
    Run(0.2);
    ASSERT_EQ(server.Requests(kProgress).size(), 1u);
    EXPECT_TRUE(log.Contains(LogChannel::Error, "UpdatePlayerProgress REJECTED! responseCode: 502"));
    // Stopped after the batch went out: it waits for the next batch, and its stop sends the
    // stored one again at once.
    Progress().StopProgress(1, 1);
    Run(0.2);
    // The second request, sent by the stop and not by the timer. The 10 s wait starts afresh from
    // its failure.
    ASSERT_EQ(server.Requests(kProgress).size(), 2u);
    Run(9.5);
    EXPECT_EQ(server.Requests(kProgress).size(), 2u) << "the retry waits 10 s";
    // GameStart, which was sent and failed, and L001, which waits behind it.
    EXPECT_EQ(Stored()["_values"].size(), 2u);
    // 0.2 + 9.5 + 1 s after the second request brings the third. Ten more seconds bring the
    // fourth, which is accepted, and the fifth follows it at once with L001.
    Run(1);
    Run(10);
    const auto requests = server.Requests(kProgress);
    ASSERT_EQ(requests.size(), 5u);
    const std::string key = requests[0].Header("Idempotency-Key");
    EXPECT_EQ(key.size(), 32u);
    // L001 was already finished when these were repeated, yet it must not slip into them: the
    // tracker can only recognise a repeat if the body and the key stay the same.
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].body, requests[0].body);
        EXPECT_EQ(requests[i].Header("Idempotency-Key"), key);
        EXPECT_EQ(Uploaded(requests[i]), nlohmann::json::array({Record("GameStart", 1, 0, 1)}));
    }
    EXPECT_EQ(Uploaded(requests[4]), nlohmann::json::array({Record("L001", 1, 0, 1)})) << "the next batch, once the first is in";
    EXPECT_NE(requests[4].Header("Idempotency-Key"), key);
    EXPECT_EQ(requests[4].Header("Idempotency-Key").size(), 32u);
    EXPECT_FALSE(Preferences::HasKey(KavGmPlayerProgress::PlayerProgressKey));
    const auto counts = KavroGM::KavGmRequestLog::ByPath().at(KavGmPlayerProgress::UploadPath);
    EXPECT_EQ(counts.sent, 5);
    EXPECT_EQ(counts.failed, 3);
    // The repeats of the first batch. The fifth request is a new batch and does not count as a
    // retry.
    EXPECT_EQ(counts.retried, 3);
    Run(12);
    EXPECT_EQ(server.Requests(kProgress).size(), 5u) << "nothing more after delivery";
}

TEST_F(PlayerProgressTest, OtherRepliesCountAsDelivered) {
    // A readable code other than -1 is a final answer. Repeating the batch would bring the same
    // refusal, so it is logged and dropped, and 11 s pass without a retry.
    server.ScriptOnce(kProgress, Reply::Json(400, R"({"ServerReturnCode":1,"error":"bad"})"));
    Start();
    Progress().StartProgress(1);
    Run(11);
    EXPECT_EQ(server.Requests(kProgress).size(), 1u);
    EXPECT_TRUE(log.Contains(LogChannel::Error, "UpdatePlayerProgress REJECTED! responseCode: 400"));
    EXPECT_EQ(Progress().PendingRecordCount(), 0u);
}

// With tracking off, finished steps are dropped from memory and from the preferences, so they do
// not pile up for a later start.
TEST_F(PlayerProgressTest, WithTrackProgressOffNothingIsSentAndEverythingIsDropped) {
    Start(false);
    Progress().StartProgress(1);
    Run(0.2);
    Progress().StopProgress(1, 1);
    Run(11);
    EXPECT_TRUE(server.Requests(kProgress).empty());
    EXPECT_TRUE(log.Contains(LogChannel::Error, "Player Progress is disabled in GM. Please enable it."));
    EXPECT_EQ(Progress().PendingRecordCount(), 0u);
    EXPECT_FALSE(Preferences::HasKey(KavGmPlayerProgress::PlayerProgressKey));
}

TEST_F(PlayerProgressTest, BeforeInitialisationTheBatchIsStoredAndSentOnceAfterIt) {
    server.ScriptOnce(kInitialize, Reply::Status(500));
    server.Script(kInitialize, Reply::Json(200, InitReply(true)));
    server.Script(kProgress, Reply::Json(200, R"({"ServerReturnCode":0})"));
    Boot();
    Run(0.2);
    ASSERT_FALSE(KavGm::IsInitialized());
    // Finishes GameStart; the attempt after it is stopped with status 0 and a third step is left
    // running. The two finished ones are stored, the running one is not.
    Progress().StartProgress(1);
    Progress().StopProgress(1, 0);
    Progress().StartProgress(1);
    Run(0.2);
    EXPECT_TRUE(log.Contains(LogChannel::Error, "KavGm is NOT Initialized yet!"));
    EXPECT_EQ(Stored()["_values"].size(), 2u);
    // Enough for the initialisation to be tried again and for the upload after it.
    Run(10.5);
    ASSERT_TRUE(KavGm::IsInitialized());
    const auto requests = server.Requests(kProgress);
    ASSERT_EQ(requests.size(), 1u) << "one upload after initialisation, however many waited";
    EXPECT_EQ(Uploaded(requests[0]).size(), 2u);
    // More than one step finished while the client was not ready. A second upload coroutine
    // started for the same batch would show here.
    EXPECT_FALSE(log.Contains(LogChannel::Error, "Coroutine ALREADY exists"));
}

TEST_F(PlayerProgressTest, AStoredBatchIsSentAtStartAndAnUnreadableOneIsSetAside) {
    for (const bool readable : {true, false}) {
        SCOPED_TRACE(readable);
        Preferences::Use(nullptr);
        // The key L0031 is the step name L003 followed by status 1. In the unreadable text
        // stepName is a number where text is needed.
        const std::string text = readable ? KavGmPlayerProgress::ToStoredJson({{"L0031", [] {
                                                                                   KavroGM::PlayerProgress p;
                                                                                   p.stepName = "L003";
                                                                                   p.stepCount = 4;
                                                                                   p.stepDuration = 50;
                                                                                   p.status = 1;
                                                                                   return p;
                                                                               }()}})
                                          : std::string(R"({"_keys":["x"],"_values":[{"stepName":5}]})");
        Preferences::SetString(KavGmPlayerProgress::PlayerProgressKey, text);
        // Marks GameStart as already measured, so the stored record is the only one to upload.
        Preferences::SetInt(KavGmPlayerProgress::GameStartKey, 1);
        server.Script(kProgress, Reply::Json(200, R"({"ServerReturnCode":0})"));
        if (readable) {
            Start();
            Run(0.2);
            const auto requests = server.Requests(kProgress);
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(Uploaded(requests[0]), nlohmann::json::array({Record("L003", 4, 50, 1)}));
            EXPECT_FALSE(Preferences::HasKey(KavGmPlayerProgress::PlayerProgressKey));
        } else {
            // The stored text is read in the constructor, so a recorder of its own shows the
            // result without booting or stepping frames.
            KavGmPlayerProgress progress(false);
            EXPECT_TRUE(log.Contains(LogChannel::Error, "The stored player progress cannot be read"));
            EXPECT_FALSE(Preferences::HasKey(KavGmPlayerProgress::PlayerProgressKey));
            // Moved to a key of its own, unchanged, so that new records can be stored without
            // overwriting it.
            EXPECT_EQ(Preferences::GetString(KavGmPlayerProgress::UnreadablePlayerProgressKey), text) << "kept, not lost";
            EXPECT_EQ(progress.PendingRecordCount(), 0u);
        }
    }
}

TEST_F(PlayerProgressTest, PersistentStepsSurviveAPauseAndADeliveryAndResumeInsteadOfRestarting) {
    server.Script(kInitialize, Reply::Json(200, InitReply(true)));
    server.Script(kProgress, Reply::Json(200, R"({"ServerReturnCode":0})"));
    Boot();
    // `true` turns on keeping steps that are still running.
    KavGmPlayerProgress progress(true); // the facade's own one follows the scene's (off) switch

    Run(0.1);
    progress.StartProgress(1);
    Run(3);
    // Pausing is what writes the running steps. The record has stepCount 0, since the attempt is
    // counted when it is stopped, and the 3 s measured so far.
    engine.SetPaused(true);
    const auto running = nlohmann::json::parse(Preferences::GetString(KavGmPlayerProgress::NonFinalizedPlayerProgressKey));
    EXPECT_EQ(running["_values"], nlohmann::json::array({Record("L001", 0, 3, 0)}));
    engine.SetPaused(false);
    // For a persistent step that is paused, starting means going on: no error, and the measured
    // time is kept.
    progress.StartProgress(1);
    EXPECT_FALSE(log.Contains(LogChannel::Error, "ALREADY being tracked"));
    Run(2);
    progress.StopProgress(1, 1);
    Run(0.2);
    EXPECT_FALSE(Preferences::HasKey(KavGmPlayerProgress::NonFinalizedPlayerProgressKey)) << "a stopped step is not kept as running";

    progress.StartProgress(2);
    Run(1);
    // Stores L002 with its one second; the pause need not last.
    engine.SetPaused(true);
    engine.SetPaused(false);
    // Taken as a baseline, so the check below counts only the upload for level 5, whatever was
    // sent before.
    const size_t uploads = server.Requests(kProgress).size();
    progress.StartProgress(5);
    progress.StopProgress(5, 0);
    Run(0.2);
    ASSERT_EQ(server.Requests(kProgress).size(), uploads + 1);
    // Finished and running steps are stored under separate keys. Delivering level 5 clears the
    // first and must leave L002 in the second.
    EXPECT_TRUE(Preferences::HasKey(KavGmPlayerProgress::NonFinalizedPlayerProgressKey)) << "a delivery keeps running steps";

    // Stands for the next start of the app: it finds L002 in the preferences with its time. The
    // clock does not run until StartProgress is called for it, so time spent away is not counted.
    KavGmPlayerProgress restarted(true);
    ASSERT_EQ(restarted.RunningSteps().count("L002"), 1u);
    EXPECT_FALSE(restarted.RunningSteps().at("L002").IsRunning()) << "loaded steps stay paused until resumed";
    EXPECT_EQ(restarted.RunningSteps().at("L002").stepDuration, 1);
}

TEST_F(PlayerProgressTest, ALargeBatchGoesOutInUploadsTheTrackerAccepts) {
    std::vector<std::pair<std::string, KavroGM::PlayerProgress>> entries;
    // 600 different names, so nothing can be merged and the number of records stays as stored.
    for (int level = 1; level <= 600; ++level) {
        KavroGM::PlayerProgress p;
        p.stepName = KavGmPlayerProgress::LevelStepName(level);
        p.stepCount = 1;
        p.status = 1;
        entries.emplace_back(p.Key(), p);
    }
    Preferences::SetString(KavGmPlayerProgress::PlayerProgressKey, KavGmPlayerProgress::ToStoredJson(entries));
    Preferences::SetInt(KavGmPlayerProgress::GameStartKey, 1);
    server.Script(kProgress, Reply::Json(200, R"({"ServerReturnCode":0})"));
    Start();
    EXPECT_EQ(Progress().PendingRecordCount(), 600u);
    Run(0.5);
    const auto requests = server.Requests(kProgress);
    // An upload takes at most 250 records: 250 + 250 + 100. Each later part goes out once the one
    // before it is delivered, without a 10 s wait, and the order is kept, so L600 is the last.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(Uploaded(requests[0]).size(), 250u);
    EXPECT_EQ(Uploaded(requests[1]).size(), 250u);
    EXPECT_EQ(Uploaded(requests[2]).size(), 100u);
    EXPECT_EQ(Uploaded(requests[2]).back()["stepName"], "L600");
    EXPECT_EQ(Progress().PendingRecordCount(), 0u);
    EXPECT_FALSE(Preferences::HasKey(KavGmPlayerProgress::PlayerProgressKey));
}

namespace {

struct UnreadableReply {
    const char* name;
    Reply reply;
};

// In the same unnamed namespace as its struct, so that gtest finds it by argument-dependent
// lookup.
void PrintTo(const UnreadableReply& r, std::ostream* out) { *out << r.name; }

class UnreadableReplyTest : public PlayerProgressTest, public ::testing::WithParamInterface<UnreadableReply> {};

} // namespace

// A reply that does not say the batch was taken keeps it: stored with its key, and sent again
// 10 s later with the same body and the same key.
TEST_P(UnreadableReplyTest, KeepsTheBatchForItsRetry) {
    // Answers the first request only; the retry gets the success reply.
    server.ScriptOnce(kProgress, GetParam().reply);
    server.Script(kProgress, Reply::Json(200, R"({"ServerReturnCode":0})"));
    Start();
    Progress().StartProgress(1);
    Run(0.2);
    ASSERT_EQ(server.Requests(kProgress).size(), 1u);
    EXPECT_TRUE(log.Contains(LogChannel::Error, "UpdatePlayerProgress REJECTED!"));
    EXPECT_EQ(Progress().PendingRecordCount(), 1u);
    const std::string key = server.Requests(kProgress)[0].Header("Idempotency-Key");
    // The whole member is compared: the key and the number of leading records it covers, nothing
    // more. This is what lets a restarted client repeat the batch as it was sent.
    EXPECT_EQ(Stored()[KavGmPlayerProgress::InFlightMember], nlohmann::json({{"key", key}, {"count", 1}}));
    // The first reply came within the 0.2 s before, so the retry falls due within these 10 s.
    Run(10);
    const auto requests = server.Requests(kProgress);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].body, requests[0].body);
    EXPECT_EQ(requests[1].Header("Idempotency-Key"), key);
    EXPECT_EQ(Progress().PendingRecordCount(), 0u);
    EXPECT_FALSE(Preferences::HasKey(KavGmPlayerProgress::PlayerProgressKey));
}

// The JSON rows all answer with status 200, so the status alone never counts as delivery: the
// reply has to be an object with a whole number as its code. A fraction, a word, null or no code
// at all leaves it unknown whether the batch was taken, and unknown means keep it.
INSTANTIATE_TEST_SUITE_P(
    Replies, UnreadableReplyTest,
    ::testing::Values(UnreadableReply{"NoCode", Reply::Json(200, R"({"ok":true})")},
                      UnreadableReply{"CodeMinusOneAsFraction", Reply::Json(200, R"({"ServerReturnCode":-1.0})")},
                      UnreadableReply{"CodeAsWord", Reply::Json(200, R"({"ServerReturnCode":"done"})")},
                      UnreadableReply{"CodeNull", Reply::Json(200, R"({"ServerReturnCode":null})")},
                      UnreadableReply{"NotAnObject", Reply::Json(200, "[0]")}, UnreadableReply{"HtmlPage", Reply::Html()}),
    [](const ::testing::TestParamInfo<UnreadableReply>& info) { return std::string(info.param.name); });

TEST_F(PlayerProgressTest, ABatchStoredAsSentGoesOutFirstWithItsBodyAndKeyAndTheRestFollowsUnderANewKey) {
    const auto record = [](const char* name, int count, int duration, int status) {
        KavroGM::PlayerProgress p;
        p.stepName = name;
        p.stepCount = count;
        p.stepDuration = duration;
        p.status = status;
        return p;
    };
    const KavroGM::PlayerProgressUpload sent{"00112233445566778899aabbccddeeff", {record("L001", 2, 30, 1)}};
    // The sent batch is passed beside the other records and not among them. In the stored text it
    // is written into the same lists and marked by its key and count.
    const std::string text = KavGmPlayerProgress::ToStoredJson({{"L0020", record("L002", 1, 9, 0)}}, &sent);
    // A reader that knows only the two lists still finds every record.
    std::vector<KavroGM::PlayerProgress> all;
    // Without the third argument the marking is ignored and the sent records join the others in
    // `all`: one and one make two.
    ASSERT_TRUE(KavGmPlayerProgress::FromStoredJson(text, all));
    EXPECT_EQ(all.size(), 2u);

    Preferences::SetString(KavGmPlayerProgress::PlayerProgressKey, text);
    Preferences::SetInt(KavGmPlayerProgress::GameStartKey, 1);
    server.Script(kProgress, Reply::Json(200, R"({"ServerReturnCode":0})"));
    Start();
    Run(0.5);
    const auto requests = server.Requests(kProgress);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Header("Idempotency-Key"), sent.key);
    // Compared as text, not as parsed JSON: the repeated body has to be the one that was sent,
    // character for character.
    EXPECT_EQ(requests[0].FormValue("progress"), KavGmPlayerProgress::ToProgressJson(sent.records));
    EXPECT_EQ(Uploaded(requests[0]), nlohmann::json::array({Record("L001", 2, 30, 1)}));
    EXPECT_EQ(Uploaded(requests[1]), nlohmann::json::array({Record("L002", 1, 9, 0)}));
    // L002 was never sent, so it may not travel under the stored key; the tracker would take it
    // for a repeat of the first batch.
    EXPECT_NE(requests[1].Header("Idempotency-Key"), sent.key);
    EXPECT_EQ(Progress().PendingRecordCount(), 0u);
    EXPECT_FALSE(Preferences::HasKey(KavGmPlayerProgress::PlayerProgressKey));
}

TEST(PlayerProgressStoredFormTest, ABrokenRecordOfTheSentBatchMakesTheTextUnreadable) {
    const std::string records = R"("_keys":["L0011","L0020"],"_values":[{"stepName":"L001","stepCount":1,"stepDuration":0,"status":1},)"
                                R"({"stepName":"L002","stepCount":1,"stepDuration":0,"status":0}])";
    // The count must lie between 1 and the number of stored records, so 2 passes, while 3, 0 and
    // -1 fail. The key is sent as an HTTP header, where a line break would begin another header,
    // so such a key makes the text unreadable, as does an empty or missing one.
    const std::pair<std::string, bool> cases[] = {
        {"{" + records + "}", true},
        {"{" + records + R"(,"_inFlight":{"key":"abc","count":2})" + "}", true},
        {"{" + records + R"(,"_inFlight":{"key":"abc","count":3})" + "}", false},
        {"{" + records + R"(,"_inFlight":{"key":"abc","count":0})" + "}", false},
        {"{" + records + R"(,"_inFlight":{"key":"abc","count":-1})" + "}", false},
        {"{" + records + R"(,"_inFlight":{"key":"","count":1})" + "}", false},
        {"{" + records + R"(,"_inFlight":{"key":"a\r\nX-Other: 1","count":1})" + "}", false},
        {"{" + records + R"(,"_inFlight":{"count":1})" + "}", false},
        {"{" + records + R"(,"_inFlight":"abc")" + "}", false},
    };
    for (const auto& [text, readable] : cases) {
        SCOPED_TRACE(text);
        std::vector<KavroGM::PlayerProgress> rest;
        std::optional<KavroGM::PlayerProgressUpload> upload;
        EXPECT_EQ(KavGmPlayerProgress::FromStoredJson(text, rest, &upload), readable);
        // Without the "_inFlight" member the text is readable but no upload is set, and there is
        // nothing more to check.
        if (readable && upload) {
            EXPECT_EQ(upload->key, "abc");
            // No record is lost or counted twice: with count 2 the upload has both and `rest` is
            // empty.
            EXPECT_EQ(upload->records.size() + rest.size(), 2u);
        }
    }
}

TEST_F(PlayerProgressTest, AtTheRunsEndWhatIsFinishedGoesOutWithoutFramesOrTheRetrysWait) {
    server.ScriptOnce(kProgress, Reply::Json(503, R"({"ServerReturnCode":-1})"));
    server.Script(kProgress, Reply::Json(200, R"({"ServerReturnCode":0})"));
    Start();
    Progress().StartProgress(1);
    Run(0.2);
    ASSERT_EQ(server.Requests(kProgress).size(), 1u) << "failed; the retry waits 10 s";
    Progress().StopProgress(1, 0); // its upload would begin on the next frame

    // No frame from here on: the run ends.
    EXPECT_TRUE(Progress().SendPendingNow()) << "the failed batch goes out now";
    Platform::Http::Settle(5000);
    EXPECT_TRUE(Progress().SendPendingNow()) << "its reply is taken in and the next batch goes out";
    Platform::Http::Settle(5000);
    EXPECT_FALSE(Progress().SendPendingNow()) << "nothing left";
    auto requests = server.Requests(kProgress);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].body, requests[0].body);
    EXPECT_EQ(requests[1].Header("Idempotency-Key"), requests[0].Header("Idempotency-Key"));
    // The step stopped while the failed batch was waiting goes out on its own, after that batch.
    EXPECT_EQ(Uploaded(requests[2]), nlohmann::json::array({Record("L001", 1, 0, 0)}));
    EXPECT_TRUE(log.Contains("Idempotency-Key: " + requests[2].Header("Idempotency-Key") + ", records: 1"));
    EXPECT_EQ(Progress().PendingRecordCount(), 0u);
    EXPECT_FALSE(Preferences::HasKey(KavGmPlayerProgress::PlayerProgressKey));

    // A failure at the end is not repeated there: the batch stays stored, as sent, for the next start.
    server.Script(kProgress, Reply::Json(503, R"({"ServerReturnCode":-1})"));
    Progress().StartProgress(1);
    Progress().StopProgress(1, 1);
    EXPECT_TRUE(Progress().SendPendingNow());
    Platform::Http::Settle(5000);
    // False means that nothing more will be sent now, not that everything was delivered: one
    // record is still pending. Without this rule a tracker that keeps failing would hold up the
    // end of the run.
    EXPECT_FALSE(Progress().SendPendingNow());
    requests = server.Requests(kProgress);
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(Progress().PendingRecordCount(), 1u);
    EXPECT_EQ(Stored()[KavGmPlayerProgress::InFlightMember]["key"], requests[3].Header("Idempotency-Key"));
}

TEST_F(PlayerProgressTest, GoingToTheBackgroundSendsAFailedBatchAtOnce) {
    server.ScriptOnce(kProgress, Reply::Json(503, R"({"ServerReturnCode":-1})"));
    server.Script(kProgress, Reply::Json(200, R"({"ServerReturnCode":0})"));
    Start();
    Progress().StartProgress(1);
    Run(2);
    ASSERT_EQ(server.Requests(kProgress).size(), 1u);
    // Sends the batch about 2 s after its failure instead of waiting out the 10 s.
    engine.SetPaused(true); // a phone may end a paused app; a hidden page gets no frames
    Settle();
    const auto requests = server.Requests(kProgress);
    ASSERT_EQ(requests.size(), 2u) << "sent on the pause, not 10 s after the failure";
    EXPECT_EQ(requests[1].Header("Idempotency-Key"), requests[0].Header("Idempotency-Key"));
    engine.SetPaused(false);
    // Runs past the moment the original retry was due.
    Run(10);
    EXPECT_EQ(server.Requests(kProgress).size(), 2u) << "delivered: the retry has nothing left to send";
    EXPECT_EQ(Progress().PendingRecordCount(), 0u);
}

// libcurl sends a request again, on a fresh connection, when a kept-alive one is closed before any
// reply: the tracker gets two copies of what the client sent once. They carry the same key, so
// the tracker applies the batch once.
TEST_F(PlayerProgressTest, ACopyTheTransportSendsAgainCarriesTheSameKey) {
    // Closes the connection without any reply, which is the case libcurl repeats by itself.
    server.ScriptOnce(kProgress, Reply::Drop());
    server.Script(kProgress, Reply::Json(200, R"({"ServerReturnCode":0})"));
    Start(); // the initialisation leaves a kept-alive connection for the upload
    Progress().StartProgress(1);
    Run(0.2);
    const auto requests = server.Requests(kProgress);
    ASSERT_EQ(requests.size(), 2u);
    // The client made one request and counts one, although the server recorded two. The repeat
    // happens below the client, which cannot prevent it, so the key has to be part of the request
    // from the start.
    EXPECT_EQ(KavroGM::KavGmRequestLog::ByPath().at(KavGmPlayerProgress::UploadPath).sent, 1);
    EXPECT_EQ(requests[1].body, requests[0].body);
    EXPECT_EQ(requests[1].Header("Idempotency-Key"), requests[0].Header("Idempotency-Key"));
    EXPECT_EQ(Progress().PendingRecordCount(), 0u);
}
