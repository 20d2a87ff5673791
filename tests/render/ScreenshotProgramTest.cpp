// Pictures from the program as a user asks for them: headless, off-screen, PNG frames by number.
#include <gtest/gtest.h>

#include "support/ProgramRun.h"
#include "support/SkipUnlessStrict.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

using TestSupport::Quote;
using TestSupport::RunProgram;
using Result = TestSupport::ProgramResult;

// Runs the program as a separate process and judges it by its exit code, its output and the files
// it leaves. Success is 0, a failure while running is 1 and a bad option is 2. A machine without a
// GL context also ends in 1, so tests that need pictures look for that message first and skip
// unless strict mode is on. Pictures are checked through their PNG headers alone, without decoding
// pixels.
struct PngHeader {
    bool valid = false;
    uint32_t width = 0, height = 0;
    int colourType = -1;
};

// Reads just the first 26 bytes, which reach up to the colour type. A missing or shorter file puts
// the stream in a failed state, and the result then keeps valid as false.
PngHeader ReadHeader(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char b[26] = {};
    in.read(reinterpret_cast<char*>(b), sizeof b);
    PngHeader h;
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!in || !std::equal(signature, signature + 8, b) || std::string(reinterpret_cast<char*>(b + 12), 4) != "IHDR") return h;
    // PNG stores numbers with the highest byte first. A width of 320 arrives as 0, 0, 1, 64, which
    // gives 256 + 64. The bytes are widened to unsigned before shifting so that a high top byte
    // cannot overflow a signed int.
    auto be = [&](int at) { return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3]; };
    h.valid = true;
    h.width = be(16);
    h.height = be(20);
    h.colourType = b[25];
    return h;
}

class ScreenshotProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test works in its own folder. The data and shots folders below it are not made
        // here, so the program has to create those it needs.
        dir = fs::temp_directory_path() / ("roofshot-shots-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(ScreenshotProgramTest, HeadlessRunWritesNumberedRgbFramesAtTheResolution) {
    const fs::path shots = dir / "shots";
    // One second holds 60 frames, so a picture every 30 frames gives numbers 30 and 60.
    Result run = RunProgram("--headless --max-seconds 1 --data-dir " + Quote(dir / "data") + " --screenshot-dir " + Quote(shots) +
                     " --screenshot-every 30 --resolution 180x320");
    if (run.exitCode == 1 && run.output.find("cannot render off-screen") != std::string::npos)
        ROOFSHOT_SKIP_UNLESS_STRICT() << "no GL context here: " << run.output;
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(shots)) names.push_back(e.path().filename().string());
    // Directory order is unspecified. The numbers are padded with zeros, so sorting by name also
    // sorts by frame.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"frame_000030.png", "frame_000060.png"}));
    for (const std::string& name : names) {
        const PngHeader h = ReadHeader(shots / name);
        ASSERT_TRUE(h.valid) << name;
        EXPECT_EQ(h.width, 180u);
        EXPECT_EQ(h.height, 320u);
        EXPECT_EQ(h.colourType, 2) << "RGB, no alpha";
    }
}

TEST_F(ScreenshotProgramTest, PicturesDefaultToTheDataDirectoryAndPlainHeadlessRunsMakeNone) {
    const fs::path data = dir / "data";
    // This run has no skip for a missing GL context: without picture options it must succeed on
    // any machine. It comes first because the second run shares the data folder and would leave
    // screenshots there.
    Result plain = RunProgram("--headless --max-seconds 0.5 --data-dir " + Quote(data));
    ASSERT_EQ(plain.exitCode, 0) << plain.output;
    EXPECT_FALSE(fs::exists(data / "screenshots"));

    Result every = RunProgram("--headless --max-seconds 0.5 --data-dir " + Quote(data) + " --screenshot-every 15 --resolution 90x160");
    if (every.exitCode == 1 && every.output.find("cannot render off-screen") != std::string::npos)
        ROOFSHOT_SKIP_UNLESS_STRICT() << "no GL context here: " << every.output;
    ASSERT_EQ(every.exitCode, 0) << every.output;
    EXPECT_TRUE(fs::exists(data / "screenshots" / "frame_000015.png"));
    EXPECT_TRUE(fs::exists(data / "screenshots" / "frame_000030.png"));
}

TEST_F(ScreenshotProgramTest, BadPictureOptionsAreRefusedWithExitCodeTwo) {
    // The sizes cover a zero width, a missing height, text in place of numbers and a width that is
    // too large. None of them may reach the point of needing GL, so there is no skip here.
    for (const char* args : {"--resolution 0x100", "--resolution 720", "--resolution axb", "--resolution 9000x100",
                             "--screenshot-every 0", "--screenshot-every -3"}) {
        Result run = RunProgram(std::string("--headless --max-seconds 0.1 --data-dir ") + Quote(dir / "data") + " " + args);
        EXPECT_EQ(run.exitCode, 2) << args << "\n" << run.output;
    }
}

TEST_F(ScreenshotProgramTest, AFolderThatCannotBeWrittenIsARuntimeError) {
    // A regular file stands where a parent folder is needed. Creating a folder below it fails even
    // for the root user, which removing write permission would not ensure.
    const fs::path blocker = dir / "file";
    std::ofstream(blocker) << "not a folder";
    Result run = RunProgram("--headless --max-seconds 0.5 --data-dir " + Quote(dir / "data") + " --screenshot-dir " +
                     Quote(blocker / "shots") + " --screenshot-every 10 --resolution 90x160");
    if (run.exitCode == 1 && run.output.find("cannot render off-screen") != std::string::npos)
        ROOFSHOT_SKIP_UNLESS_STRICT() << "no GL context here: " << run.output;
    EXPECT_EQ(run.exitCode, 1) << run.output;
    // Exit code 1 alone could have other causes, so the message must also name the folder problem.
    EXPECT_NE(run.output.find("cannot create"), std::string::npos) << run.output;
}

TEST_F(ScreenshotProgramTest, TheDebugLogSaysWhereTheStartUpAndShutDownWent) {
    // A picture on every frame makes even this run of about three frames go through drawing and
    // output, so those stages have times to report.
    Result run = RunProgram("--headless --max-seconds 0.05 --debug-log --data-dir " + Quote(dir / "data") +
                            " --screenshot-dir " + Quote(dir / "shots") + " --screenshot-every 1 --resolution 90x160");
    if (run.exitCode == 1 && run.output.find("cannot render off-screen") != std::string::npos)
        ROOFSHOT_SKIP_UNLESS_STRICT() << "no GL context here: " << run.output;
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Only presence is checked. The order of the stages and the figures after them are free to
    // vary.
    for (const char* part : {"start-up ", "window and GL context ", "engine and scene ", "first frame ", "shader programs ",
                             "first draw calls ", "outputs ", "shut-down ", "outputs ended ", "scene, renderer and GL context "})
        EXPECT_NE(run.output.find(part), std::string::npos) << part << "\n" << run.output;
    Result quiet = RunProgram("--headless --max-seconds 0.05 --data-dir " + Quote(dir / "data"));
    ASSERT_EQ(quiet.exitCode, 0) << quiet.output;
    EXPECT_EQ(quiet.output.find("start-up "), std::string::npos) << "only with --debug-log";
    EXPECT_EQ(quiet.output.find("shut-down "), std::string::npos) << "only with --debug-log";
}

// Mesa's compiled shaders are kept for the next start in our cache folder, unless the user
// chose otherwise for Mesa's cache.
TEST_F(ScreenshotProgramTest, OffScreenRunsKeepCompiledShadersInTheCacheFolder) {
    struct Case {
        const char* environment; // through env(1)
        // The first case clears both variables, so settings inherited from the caller's
        // environment cannot decide the result. The second turns Mesa's cache off explicitly, and
        // the program must respect that.
        bool kept;
    } cases[] = {{"-u MESA_SHADER_CACHE_DISABLE -u MESA_SHADER_CACHE_DIR", true},
                 {"-u MESA_SHADER_CACHE_DIR MESA_SHADER_CACHE_DISABLE=true", false}};
    for (const Case& c : cases) {
        const fs::path cache = dir / "cache";
        // Both cases use the same cache path, so files kept by the first would otherwise be
        // counted in the second.
        fs::remove_all(cache);
        // XDG_CACHE_HOME points into the test's folder, which keeps the run away from the user's
        // real cache and ensures it starts empty.
        Result run = RunProgram("--headless --max-seconds 0.05 --data-dir " + Quote(dir / "data") + " --screenshot-dir " +
                                    Quote(dir / "shots") + " --screenshot-every 1 --resolution 90x160",
                                {}, std::string("env ") + c.environment + " XDG_CACHE_HOME=" + Quote(cache));
        if (run.exitCode == 1 && run.output.find("cannot render off-screen") != std::string::npos)
            ROOFSHOT_SKIP_UNLESS_STRICT() << "no GL context here: " << run.output;
        ASSERT_EQ(run.exitCode, 0) << c.environment << "\n" << run.output;
        const fs::path folder = cache / "roofshot" / "shaders";
        size_t files = 0;
        // The folder may not exist when caching is off, and iterating over a missing folder would
        // throw. The count then stays at 0.
        if (fs::is_directory(folder))
            for (const auto& e : fs::recursive_directory_iterator(folder)) files += e.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files > 0, c.kept) << c.environment << ": " << files << " files in " << folder;
    }
}

} // namespace
