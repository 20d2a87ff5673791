// Recorded runs and their replays, videos through ffmpeg, and the on-screen finger marker.
#include <gtest/gtest.h>

#include "support/ProgramRun.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Replay.h"
#include "Video.h"

namespace fs = std::filesystem;
using nlohmann::json;
using Roofshot::App::Replay;
using Roofshot::App::ReplayFrame;
using Roofshot::App::ReplayHeader;
using Roofshot::App::ReplayWriter;
using TestSupport::Quote;
using TestSupport::RunProgram;

namespace {

// Gives each test an empty folder of its own and removes it afterwards.
class ReplayVideoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep test processes that run side by side out of each
        // other's folders.
        dir = fs::temp_directory_path() / ("roofshot-replay-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so a folder left by a run that crashed is cleared
        // first.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    static json ReadJson(const fs::path& file) {
        std::ifstream in(file);
        return json::parse(in);
    }
    // Asks the program itself in a new process, so the answer holds what was stored on disk.
    json Prefs(const fs::path& data) {
        auto list = RunProgram("prefs list --json --data-dir " + Quote(data));
        EXPECT_EQ(list.exitCode, 0) << list.output;
        return json::parse(list.output);
    }
    fs::path dir;
};

// ffprobe's answer for one stream entry, e.g. "nb_read_frames".
std::string Probe(const fs::path& file, const std::string& stream, const std::string& entries) {
    std::string out;
    // The full name is needed: plain RunProgram here is the test helper that runs the game. With
    // -count_frames ffprobe decodes the stream and counts its pictures instead of relying on the
    // container's figure. The status is ignored because a failure leaves text that does not match
    // the expected values.
    Roofshot::App::RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", stream, "-show_entries",
                               "stream=" + entries, "-of", "csv=p=0", file.string()},
                              &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
    return out;
}

// A picture (PNG) or one frame of a video as RGB bytes, decoded by ffmpeg.
std::vector<uint8_t> DecodeRgb(const fs::path& file, int frame = 0) {
    std::string out;
    // Frames count from 0. The comma inside eq() is escaped because a bare comma would end the
    // filter. The result has three bytes a pixel, row by row from the top, without a header.
    const int status = Roofshot::App::RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-i", file.string(),
                                                  "-vf", "select=eq(n\\," + std::to_string(frame) + ")", "-frames:v", "1",
                                                  "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"},
                                                 &out);
    EXPECT_EQ(status, 0) << out;
    return {out.begin(), out.end()};
}

// The average difference of a byte, from 0 to 255. Pictures of different sizes, or empty ones,
// give 255, so a missing picture fails the checks for a small or zero difference.
double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 255;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / static_cast<double>(a.size());
}

} // namespace

TEST(ReplayFileTest, WrittenRecordsReadBackExactly) {
    // This test has no fixture folder, so the process id keeps parallel runs apart.
    const fs::path file = fs::temp_directory_path() / ("roofshot-replay-roundtrip-" + std::to_string(::getpid()) + ".jsonl");
    ReplayHeader header;
    header.gameVersion = "1.2";
    // The largest 64-bit value, 2^64 - 1; reading it as a signed number or through a double would
    // change it.
    header.seed = 18446744073709551615ull;
    header.width = 360;
    header.height = 640;
    header.windowed = true;
    // The quotes and the newline have to be escaped in the file, where each record takes a single
    // line.
    header.prefs = {{"PlayerLevel", Platform::PrefType::Int, "3"}, {"Name", Platform::PrefType::String, "a \"b\"\n"}};
    std::string error;
    auto writer = ReplayWriter::Open(file, header, error);
    ASSERT_TRUE(writer) << error;
    // After the pointer events come focus, pause, back, screen size and developer key presses.
    // Neither 1/3 nor the frame time is a short decimal, so both need enough digits in the file to
    // give back the same float.
    ReplayFrame first{1, 0.016666668f, {{Platform::PointerPhase::Down, {12.25f, 1.0f / 3.0f}, 0}}, true, std::nullopt, false, std::nullopt};
    ReplayFrame second{2, 0.0173f, {}, std::nullopt, false, true, std::pair<int, int>{400, 700}, 2};
    ASSERT_TRUE(writer->Frame(first));
    ASSERT_TRUE(writer->Frame(second));
    ASSERT_TRUE(writer->End("games", 2));
    // The writer is destroyed first, so that the file is finished before it is read.
    writer.reset();

    auto replay = Replay::Load(file, error);
    // Removed before the assertions, because a failing ASSERT returns at once and would leave the
    // file behind.
    fs::remove(file);
    ASSERT_TRUE(replay) << error;
    EXPECT_EQ(replay->header.seed, header.seed);
    EXPECT_EQ(replay->header.width, 360);
    EXPECT_TRUE(replay->header.windowed);
    ASSERT_EQ(replay->header.prefs.size(), 2u);
    EXPECT_EQ(replay->header.prefs[1].value, "a \"b\"\n");
    ASSERT_EQ(replay->frames.size(), 2u);
    EXPECT_EQ(replay->frames[0].dt, first.dt); // bit for bit: the replay's frame times are the run's
    EXPECT_EQ(replay->frames[0].pointer, first.pointer);
    EXPECT_EQ(replay->frames[0].focus, std::optional<bool>(true));
    // An optional tells three cases apart: paused, resumed (false) and no such event in the frame.
    // A plain false would not tell the last two apart.
    EXPECT_EQ(replay->frames[1].pause, std::optional<bool>(false));
    EXPECT_FALSE(replay->frames[0].back);
    EXPECT_TRUE(replay->frames[1].back);
    EXPECT_EQ(replay->frames[1].size, (std::pair<int, int>{400, 700}));
    EXPECT_EQ(replay->frames[0].developerKey, 0);
    EXPECT_EQ(replay->frames[1].developerKey, 2);
    EXPECT_EQ(replay->exitReason, "games");
}

TEST(ReplayFileTest, MalformedRecordsAreClearErrorsWithTheirLine) {
    const std::string header =
        R"({"format":"roofshot-replay","format_version":1,"game_version":"1","seed":1,"width":72,"height":128,"prefs":[]})"
        "\n";
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "x: empty file"},
        {"hello\n", "x:1: not a JSON object"},
        {R"({"format":"other"})" "\n", "x:1: not a roofshot replay"},
        {R"({"format":"roofshot-replay","format_version":9})" "\n", "x:1: replay format version 9 is not supported"},
        {R"({"format":"roofshot-replay","format_version":1,"game_version":"1","seed":-1,"width":72,"height":128,"prefs":[]})" "\n",
         "x:1: \"seed\" has the wrong type"},
        {header + R"({"f":2,"dt":0.01})" "\n", "x:2: frame 1 expected, found 2"},
        {header + R"({"f":1,"dt":-1})" "\n", "x:2: the frame time is out of range"},
        {header + R"({"f":1,"dt":0.01,"p":[["tap",1,2,0]]})" "\n", "x:2: unknown pointer phase \"tap\""},
        {header + R"({"f":1,"dt":0.01,"p":[["down",1,2]]})" "\n", "x:2: a pointer event is not [phase, x, y, pointer id]"},
        {header + R"({"f":1,"dt":0.01,"size":[0,5]})" "\n", "x:2: the screen size is not [width, height]"},
        {header + R"({"f":1,"dt":0.01,"size":"big"})" "\n", "x:2: \"size\" has the wrong type"},
        {header + R"({"f":1,"dt":0.01,"dev":-1})" "\n", "x:2: \"dev\" is not a press count"},
        {header + R"({"f":1,"dt":0.01,"dev":true})" "\n", "x:2: \"dev\" has the wrong type"},
        {header + R"({"end":"games","frames":3})" "\n", "x:2: the end line counts another number"},
        {header + R"({"end":"games","frames":0})" "\n" R"({"f":1,"dt":0.01})" "\n", "x:3: nothing may follow the end line"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(Replay::Parse(c.text, "x", error)) << c.text;
        // Searching backwards from position 0 tests for a prefix, so a message may go on with more
        // detail after the expected part.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << "got: " << error << "\nfor: " << c.text;
    }
    // A record cut short (the game crashed) still plays: it has no end line.
    std::string error;
    auto cut = Replay::Parse(header + R"({"f":1,"dt":0.01})" "\n", "x", error);
    ASSERT_TRUE(cut) << error;
    EXPECT_EQ(cut->frames.size(), 1u);
    EXPECT_TRUE(cut->exitReason.empty());
}

TEST(ReplayFileTest, NumbersBeyondWhatTheirFieldHoldsAreRefusedWithTheirLineNotCast) {
    // Takes the numbers as text, so that forms no integer variable could hold, such as 1e400 or
    // 72.5, can be put into the header.
    const auto header = [](const std::string& width, const std::string& version = "1") {
        return R"({"format":"roofshot-replay","format_version":)" + version + R"(,"game_version":"1","seed":1,"width":)" +
               width + R"(,"height":128,"prefs":[]})" "\n";
    };
    const std::string ok = header("72");
    // Many of these values would look plausible after a narrowing cast. A size of 4294968016 would
    // become 720 in 32 bits, and a frame number of 2^64 - 1 would become -1 when taken as signed.
    // The 1e39 rows fit a double but exceed the largest float, about 3.4e38. 1e400 is too big even
    // for a double, so its message cannot name a field.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {header("1e10"), "x:1: \"width\" is out of range"},
        {header("4294968016"), "x:1: \"width\" is out of range"}, // 2^32 + 720: never 720
        {header("-4294967296"), "x:1: \"width\" is out of range"},
        {header("1e400"), "x:1: a number is out of range"},
        {header("72.5"), "x:1: \"width\" is not a whole number"},
        {header("72", "4294967297"), "x:1: \"format_version\" is out of range"}, // 2^32 + 1: never 1
        {ok + R"({"f":1e19,"dt":0.01})" "\n", "x:2: \"f\" is out of range"},
        {ok + R"({"f":18446744073709551615,"dt":0.01})" "\n", "x:2: \"f\" is out of range"},
        {ok + R"({"f":-1e19,"dt":0.01})" "\n", "x:2: \"f\" is out of range"},
        {ok + R"({"f":1,"dt":1e39})" "\n", "x:2: \"dt\" is out of range"},
        {ok + R"({"f":1,"dt":0.01,"p":[["down",1e39,2,0]]})" "\n", "x:2: \"x\" is out of range"},
        {ok + R"({"f":1,"dt":0.01,"p":[["down",1,-1e39,0]]})" "\n", "x:2: \"y\" is out of range"},
        {ok + R"({"f":1,"dt":0.01,"p":[["down",1,2,4294967296]]})" "\n", "x:2: \"pointer id\" is out of range"},
        {ok + R"({"f":1,"dt":0.01,"size":[4294968016,720]})" "\n", "x:2: the screen size is not [width, height]"},
        {ok + R"({"f":1,"dt":0.01,"size":[18446744073709551615,720]})" "\n", "x:2: the screen size is not [width, height]"},
        {ok + R"({"end":"games","frames":1e19})" "\n", "x:2: \"frames\" is out of range"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(Replay::Parse(c.text, "x", error)) << c.text;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << "got: " << error << "\nfor: " << c.text;
    }
    // A whole number written as a float is the number.
    std::string error;
    auto replay = Replay::Parse(header("72.0") + R"({"f":1.0,"dt":0.01,"p":[["down",1,2,3]]})" "\n", "x", error);
    ASSERT_TRUE(replay) << error;
    EXPECT_EQ(replay->header.width, 72);
    EXPECT_EQ(replay->frames.at(0).pointer.at(0).pointerId, 3);
}

TEST_F(ReplayVideoTest, AReplayWithANumberOutOfRangeIsABadCommandLineNamingItsLine) {
    const fs::path record = dir / "huge.replay";
    // The three literals of the header's two halves and the records join into three lines: the
    // header, a good frame 1 and the bad frame, hence ":3:" in the expected message.
    std::ofstream(record) << R"({"format":"roofshot-replay","format_version":1,"game_version":"1","seed":1,"width":720,)"
                             R"("height":1280,"prefs":[]})" "\n" R"({"f":1,"dt":0.01})" "\n" R"({"f":1e19,"dt":0.01})" "\n";
    const auto run = RunProgram("--replay " + Quote(record.string()) + " --data-dir " + Quote((dir / "data").string()));
    // The file comes from the command line, so a bad one gives code 2, as a wrong option does, and
    // not the 1 of a runtime error.
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_NE(run.output.find(record.string() + ":3: \"f\" is out of range"), std::string::npos) << run.output;
}

TEST_F(ReplayVideoTest, AReplayReachesTheRecordedOutcomeScoreFramesAndPreferences) {
    const fs::path recorded = dir / "recorded", replayed = dir / "replayed", record = dir / "game.replay";
    // A player who is further on: the replay must start from the same level and coins.
    ASSERT_EQ(RunProgram("prefs set PlayerLevel int 2 --data-dir " + Quote(recorded)).exitCode, 0);
    ASSERT_EQ(RunProgram("prefs set CurrencyAmount int 75 --data-dir " + Quote(recorded)).exitCode, 0);
    // Records one whole game that starts from the level and coins set above.
    auto run = RunProgram("--headless --autoplay --games 1 --seed 5 --resolution 360x640 --data-dir " + Quote(recorded) +
                          " --record " + Quote(record) + " --report " + Quote(dir / "recorded.json"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Another seed and resolution on the command line: the record's win.
    auto replay = RunProgram("--replay " + Quote(record) + " --seed 9 --data-dir " + Quote(replayed) + " --report " +
                             Quote(dir / "replayed.json"));
    ASSERT_EQ(replay.exitCode, 0) << replay.output;

    json a = ReadJson(dir / "recorded.json"), b = ReadJson(dir / "replayed.json");
    ASSERT_EQ(a["games"].size(), 1u);
    // Shows that the recorded game really used the prepared values. Had it started from defaults,
    // the comparison below could pass without testing them.
    EXPECT_EQ(a["games"][0]["player_level_before"], 2);
    EXPECT_EQ(a["games"][0]["coins_before"], 75);
    // Real elapsed time differs from run to run; the rest of the two reports must be equal.
    a.erase("wall_seconds");
    b.erase("wall_seconds");
    EXPECT_EQ(a, b);
    // The replay began with an empty data directory, so equal preferences mean it took over the
    // recorded starting values and then made the same changes.
    EXPECT_EQ(Prefs(recorded), Prefs(replayed));
}

TEST_F(ReplayVideoTest, TheDeveloperKeyIsRecordedAndItsReplayReachesTheSameEnd) {
    // F1 opens the developer options, and the taps that follow are meant for them: replayed
    // without the key they would start a game instead.
    const std::string script = std::string(ROOFSHOT_TEST_DATA) + "/scenarios/devoptions/f1-clear-and-quit.txt";
    const fs::path record = dir / "f1.replay";
    // Gives the script a stored value to clear, which the last check of this test relies on.
    ASSERT_EQ(RunProgram("prefs set PlayerLevel int 4 --data-dir " + Quote(dir / "a")).exitCode, 0);
    auto run = RunProgram("--headless --input-script " + Quote(script) + " --max-seconds 20 --seed 3 --data-dir " +
                          Quote(dir / "a") + " --record " + Quote(record) + " --report " + Quote(dir / "a.json"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::ifstream lines(record);
    int pressed = 0;
    // Adds 1 for each line that holds a single key press, so the key must show up in exactly one
    // frame of the record.
    for (std::string line; std::getline(lines, line);) pressed += line.find("\"dev\":1") != std::string::npos;
    EXPECT_EQ(pressed, 1);

    // Gets neither the script nor the seed: the input and the starting state have to come from the
    // record.
    auto replay = RunProgram("--replay " + Quote(record) + " --data-dir " + Quote(dir / "b") + " --report " + Quote(dir / "b.json"));
    ASSERT_EQ(replay.exitCode, 0) << replay.output;
    json a = ReadJson(dir / "a.json"), b = ReadJson(dir / "b.json");
    EXPECT_EQ(a["exit"], "quit") << a.dump();
    // The limit is 20 s, so an end before 3.5 s can only be the scripted quit.
    EXPECT_LT(a["game_seconds"].get<double>(), 3.5) << "quit from the developer options, not at the time limit";
    a.erase("wall_seconds");
    b.erase("wall_seconds");
    EXPECT_EQ(a, b);
    EXPECT_EQ(Prefs(dir / "a"), Prefs(dir / "b"));
    // The recorded run began with PlayerLevel 4, so its absence here shows that the replayed taps
    // reached the developer options and cleared the preferences.
    EXPECT_FALSE(Prefs(dir / "b").contains("PlayerLevel"));
}

TEST_F(ReplayVideoTest, AReplayOfABrokenFileIsACommandLineError) {
    // The format and its version are right, so reading gets as far as the first field that is
    // missing.
    std::ofstream(dir / "bad.replay") << "{\"format\":\"roofshot-replay\",\"format_version\":1}\n";
    auto run = RunProgram("--replay " + Quote(dir / "bad.replay") + " --report " + Quote(dir / "r.json"));
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_NE(run.output.find("bad.replay:1: missing \"game_version\""), std::string::npos) << run.output;
    // The file is checked before a run starts, so there is no report to write.
    EXPECT_FALSE(fs::exists(dir / "r.json"));
    EXPECT_EQ(RunProgram("--replay " + Quote(dir / "bad.replay") + " --autoplay").exitCode, 2);
}

TEST_F(ReplayVideoTest, TheEncoderWritesH264OfTheFramesGivenAndTakesASoundTrack) {
    const fs::path video = dir / "colours.mp4";
    std::string error;
    auto encoder = Roofshot::App::VideoEncoder::Start(video, 63, 47, 30, error); // odd sides are padded
    ASSERT_TRUE(encoder) << error;
    std::vector<uint8_t> frame(63 * 47 * 3);
    for (int i = 0; i < 45; ++i) {
        // Red rises by 5 a frame and ends at 44 * 5 = 220, inside a byte's range, so the pictures
        // differ without wrapping round.
        for (size_t p = 0; p < frame.size(); p += 3) frame[p] = static_cast<uint8_t>(i * 5), frame[p + 1] = 200, frame[p + 2] = 40;
        ASSERT_TRUE(encoder->Write(frame, error)) << error;
    }
    // A buffer of the wrong length must be refused without spoiling the video, which still ends
    // with 45 frames below.
    EXPECT_FALSE(encoder->Write(std::vector<uint8_t>(5), error));
    // A resized window's frame is cropped or padded (black) around the centre to the video's size.
    const std::vector<uint8_t> wide(5 * 1 * 3, 9);
    // The 5 by 1 picture loses one column on each side and gains a black row above and below: nine
    // zero bytes, nine 9s, nine zero bytes.
    EXPECT_EQ(Roofshot::App::FitRgb(wide, 5, 1, 3, 3),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(encoder->Finish(error)) << error;
    // The video has 64 by 48 pixels because H.264 with the usual halved colour planes needs even
    // sides.
    EXPECT_EQ(Probe(video, "v:0", "codec_name,width,height,nb_read_frames"), "h264,64,48,45");

    // 1.5 s of a 440 Hz tone as 16-bit mono WAV.
    const fs::path wav = dir / "tone.wav";
    {
        // This gives 33075 samples and 66150 bytes, which last exactly as long as the video's 45
        // frames at 30 a second.
        const uint32_t rate = 22050, samples = rate * 3 / 2, bytes = samples * 2;
        std::ofstream out(wav, std::ios::binary);
        // WAV numbers are little-endian, and these helpers write the machine's own byte order, so
        // they count on a little-endian machine.
        auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out << "RIFF";
        // The RIFF size leaves out its own first 8 bytes: 36 bytes of the remaining header plus
        // the samples.
        u32(36 + bytes);
        out << "WAVEfmt ";
        // The format block: 16 bytes long, plain PCM, one channel, the sample rate, 44100 bytes a
        // second, 2 bytes a sample and 16 bits.
        u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
        out << "data";
        u32(bytes);
        for (uint32_t i = 0; i < samples; ++i) u16(static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(i * 2 * M_PI * 440 / rate))));
    }
    ASSERT_TRUE(Roofshot::App::MuxAudio(video, wav, error)) << error;
    EXPECT_EQ(Probe(video, "a:0", "codec_name"), "aac");
    // Adding sound must not lose or add pictures, so the count is taken again.
    EXPECT_EQ(Probe(video, "v:0", "codec_name,nb_read_frames"), "h264,45");

    EXPECT_FALSE(Roofshot::App::MuxAudio(video, dir / "missing.wav", error));
    EXPECT_NE(error.find("missing.wav"), std::string::npos) << error;
    EXPECT_EQ(Probe(video, "v:0", "nb_read_frames"), "45"); // the video is left as it was
}

TEST_F(ReplayVideoTest, AHeadlessVideoHasTheRateSizeAndPicturesOfTheRun) {
    const fs::path video = dir / "run.mp4", shots = dir / "shots";
    // Screenshots count engine frames, 60 to the second, while the video has 30, so the two are
    // matched by time below.
    auto run = RunProgram("--headless --autoplay --max-seconds 2 --resolution 180x320 --video " + Quote(video) +
                          " --video-fps 30 --screenshot-dir " + Quote(shots) + " --screenshot-every 60 --data-dir " +
                          Quote(dir / "data"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Two seconds at 30 frames a second make 60 pictures.
    EXPECT_EQ(Probe(video, "v:0", "codec_name,width,height,r_frame_rate,nb_read_frames"), "h264,180,320,30/1,60");
    // Engine frame 60 ends at 1 s: video frame 29 shows it.
    const auto shot = DecodeRgb(shots / "frame_000060.png");
    // The screenshot is lossless and the video is not, so a small average difference is allowed.
    EXPECT_LT(MeanDifference(DecodeRgb(video, 29), shot), 4.0);
    // Guards the check above: if the scene hardly changed, a video frame from the wrong moment
    // would pass it too.
    EXPECT_GT(MeanDifference(DecodeRgb(video, 0), shot), MeanDifference(DecodeRgb(video, 29), shot));
}

TEST_F(ReplayVideoTest, TheFingerMarkerShowsWhileThePointerIsDownAndGoesAfterRelease) {
    const fs::path script = dir / "drag.txt";
    // Each line is a time in seconds, an action and a position in pixels.
    std::ofstream(script) << "0.5 down 100 300\n0.8 move 140 300\n0.85 move 180 300\n1.2 up 180 300\n";
    // Each variant gets its own data directory, so the plain run cannot change how the marked one
    // starts. A picture every 6 frames is one each 0.1 s.
    auto shoot = [&](const std::string& name, const std::string& extra) {
        auto run = RunProgram("--headless --max-seconds 2 --resolution 360x640 --input-script " + Quote(script) +
                              " --screenshot-dir " + Quote(dir / name) + " --screenshot-every 6 --data-dir " +
                              Quote(dir / (name + "-data")) + extra);
        EXPECT_EQ(run.exitCode, 0) << run.output;
    };
    shoot("plain", "");
    shoot("touches", " --show-touches");
    auto pixel = [&](const std::string& name, int frame, int x, int y) {
        // File names carry six digits, so frame 54 is frame_000054.png.
        const auto rgb = DecodeRgb(dir / name / ("frame_" + std::string(6 - std::to_string(frame).size(), '0') + std::to_string(frame) + ".png"));
        // Rows are 360 pixels wide with three bytes each: (180, 300) starts at byte (300 * 360 +
        // 180) * 3 = 324540.
        const size_t at = (static_cast<size_t>(y) * 360 + x) * 3;
        return at + 2 < rgb.size() ? std::vector<int>{rgb[at], rgb[at + 1], rgb[at + 2]} : std::vector<int>{};
    };
    // The sum runs from 0 to 765; a pixel that could not be read counts as -1, darker than black.
    auto brightness = [](const std::vector<int>& c) { return c.empty() ? -1 : c[0] + c[1] + c[2]; };
    // t = 0.9 s: the finger at (180, 300), its trail behind at (140, 300).
    const auto marker = pixel("touches", 54, 180, 300);
    ASSERT_EQ(marker.size(), 3u);
    EXPECT_GE(marker[0], 200);
    EXPECT_GE(marker[1], 200);
    EXPECT_GE(marker[2], 200);
    // Compared with the same pixel of the run without the marker, because the scene behind the
    // trail has a brightness of its own.
    EXPECT_GT(brightness(pixel("touches", 54, 140, 300)), brightness(pixel("plain", 54, 140, 300)) + 30);
    // Before the press and after the release (the trail faded) the pictures are the game's own.
    for (int frame : {24, 96, 120}) {
        const std::string name = "frame_" + std::string(6 - std::to_string(frame).size(), '0') + std::to_string(frame) + ".png";
        // The difference must be exactly zero: the option may not alter the game or leave any
        // trace outside the touch.
        EXPECT_EQ(MeanDifference(DecodeRgb(dir / "plain" / name), DecodeRgb(dir / "touches" / name)), 0.0) << frame;
    }
}

// The main use: a window on the wall clock (SDL's off-screen driver stands in for a display). The
// replay steps the recorded frame times, whatever they were, and lands on the same frames; the
// window's video has a frame for every 1/30 s of the recorded time.
TEST_F(ReplayVideoTest, AWindowedRunRecordsWhatItsReplayAndVideoNeed) {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    const fs::path script = dir / "hold.txt", record = dir / "window.replay", video = dir / "window.mp4";
    std::ofstream(script) << "0.2 down 180 450\n0.5 move 150 400\n1.0 up 150 400\n";
    // Without --headless the frame times come from the wall clock and differ from run to run, so
    // the expectations below are worked out from the record itself.
    auto run = RunProgram("--max-seconds 1.5 --resolution 360x640 --input-script " + Quote(script) + " --data-dir " +
                          Quote(dir / "a") + " --record " + Quote(record) + " --video " + Quote(video) + " --report " +
                          Quote(dir / "a.json"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::string error;
    auto recorded = Replay::Load(record, error);
    ASSERT_TRUE(recorded) << error;
    EXPECT_TRUE(recorded->header.windowed);
    EXPECT_EQ(recorded->exitReason, "max-seconds");
    // Summed as a double, so that adding many small float frame times loses little.
    double seconds = 0;
    int pointerEvents = 0;
    for (const auto& frame : recorded->frames) seconds += frame.dt, pointerEvents += static_cast<int>(frame.pointer.size());
    EXPECT_GE(pointerEvents, 2); // the down and the up at least (moves of one frame merge)
    // Only full thirtieths of a second count: 1.5 s gives 45 frames. The tiny addition keeps a sum
    // that lands just under a whole frame from losing it to rounding.
    EXPECT_EQ(Probe(video, "v:0", "width,height,nb_read_frames"),
              "360,640," + std::to_string(static_cast<int64_t>(std::floor(seconds * 30 + 1e-6))));

    auto replay = RunProgram("--replay " + Quote(record) + " --data-dir " + Quote(dir / "b") + " --report " + Quote(dir / "b.json"));
    ASSERT_EQ(replay.exitCode, 0) << replay.output;
    json a = ReadJson(dir / "a.json"), b = ReadJson(dir / "b.json");
    a.erase("wall_seconds");
    b.erase("wall_seconds");
    a.erase("audio"); // the window played its sound; the headless replay is silent
    EXPECT_EQ(a, b);
    // Ties the report to the record: each frame the window ran has its own line in the file.
    EXPECT_EQ(a["frames"], static_cast<int64_t>(recorded->frames.size()));
}

TEST_F(ReplayVideoTest, WithoutFfmpegAVideoIsARuntimeErrorThatSaysSo) {
    // Copied into a string, because the pointer from getenv may not outlive the setenv that
    // follows. The old value is put back before the checks, so that other tests in this process
    // still find ffmpeg.
    const std::string path = ::getenv("PATH") ? ::getenv("PATH") : "";
    ::setenv("PATH", dir.c_str(), 1); // a folder without ffmpeg
    auto run = RunProgram("--headless --max-seconds 1 --resolution 72x128 --video " + Quote(dir / "v.mp4") + " --data-dir " +
                          Quote(dir / "data"));
    ::setenv("PATH", path.c_str(), 1);
    // The command line itself is valid, so this is code 1 and not the 2 of a bad option.
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("cannot start ffmpeg"), std::string::npos) << run.output;
}
