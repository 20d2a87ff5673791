// The run's sound as a file: a valid WAV of exactly the run's time, the same bytes for a seed, the
// first gunshot heard at the frame it was fired, no sample at full scale however loud the fight,
// silence when the sound is switched off.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/ProgramRun.h"

namespace fs = std::filesystem;
using TestSupport::Quote;
using TestSupport::RunProgram;

namespace {

std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t U32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
    return v;
}

std::vector<int16_t> Samples(const std::string& wav) {
    std::vector<int16_t> s((wav.size() - 44) / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(static_cast<unsigned char>(wav[44 + 2 * i]) | static_cast<unsigned char>(wav[45 + 2 * i]) << 8);
    return s;
}

class SoundProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("roofshot-sound-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // One autoplayed game; the report, and the WAV in `wav`.
    nlohmann::json Play(const std::string& name, const std::string& extra = "") {
        const fs::path report = dir / (name + ".json");
        const auto run = RunProgram("--headless --autoplay --games 1 --max-seconds 60 --seed 7 --data-dir " + Quote(dir / name) +
                                    " --audio-out " + Quote(dir / (name + ".wav")) + " --report " + Quote(report) + extra);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        std::ifstream in(report);
        return nlohmann::json::parse(in, nullptr, false);
    }
    fs::path dir;
};

} // namespace

TEST_F(SoundProgramTest, TheMixIsAWavOfTheRunsTimeAndTheSameBytesForASeed) {
    const nlohmann::json report = Play("one");
    Play("two");
    const std::string wav = ReadBytes(dir / "one.wav");
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(wav, ReadBytes(dir / "two.wav"));

    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(U32(wav, 4), wav.size() - 8);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(U32(wav, 24), 48000u);
    EXPECT_EQ(U32(wav, 40), wav.size() - 44);
    const nlohmann::json& audio = report["audio"];
    EXPECT_EQ(audio["sample_rate"], 48000);
    EXPECT_EQ(audio["samples"].get<uint64_t>() * 2, wav.size() - 44);
    // Frame time x sample rate for every frame (the default frame time is 16.6667 ms).
    EXPECT_NEAR(audio["samples"].get<double>(), report["frames"].get<double>() * 800.0, 2.0);
    // Until the first effect only the engine hums, and it rises with the car's speed: higher
    // (more zero crossings) and louder at 2 s, when the car goes fast, than at 0.5 s.
    const std::vector<int16_t> s = Samples(wav);
    int64_t firstEffect = report["frames"];
    for (const auto& [cue, frame] : audio["first_frames"].items()) firstEffect = std::min<int64_t>(firstEffect, frame);
    ASSERT_GT(firstEffect, 2.5 * 60) << audio.dump();
    auto crossingsAndPeak = [&](double from) {
        int crossings = 0, peak = 0;
        for (size_t i = static_cast<size_t>(from * 48000); i < static_cast<size_t>((from + 0.5) * 48000); ++i) {
            crossings += (s[i - 1] < 0) != (s[i] < 0);
            peak = std::max(peak, std::abs(static_cast<int>(s[i])));
        }
        return std::pair{crossings, peak};
    };
    const auto [slowCrossings, slowPeak] = crossingsAndPeak(0.5);
    const auto [fastCrossings, fastPeak] = crossingsAndPeak(2.0);
    EXPECT_GT(slowPeak, 1000);
    EXPECT_GT(fastCrossings, slowCrossings * 1.2);
    EXPECT_GT(fastPeak, slowPeak);
}

TEST_F(SoundProgramTest, TheFirstGunshotStartsInTheFrameItWasFired) {
    const nlohmann::json report = Play("shot", " --frame-time 20");
    ASSERT_TRUE(report["audio"]["first_frames"].contains("gunshot")) << report.dump();
    const int64_t fired = report["audio"]["first_frames"]["gunshot"];
    const std::vector<int16_t> s = Samples(ReadBytes(dir / "shot.wav"));
    // The shot's crack is broadband: the first large step between neighbouring samples. The hum
    // and the other early sounds are low and smooth.
    size_t onset = 0;
    for (size_t i = 1; i < s.size() && onset == 0; ++i)
        if (std::abs(s[i] - s[i - 1]) > 6000) onset = i;
    ASSERT_GT(onset, 0u);
    const double perFrame = 48000 * 0.020; // 960
    // Frame n (counted from 1) is mixed into samples [(n - 1), n) x 960.
    EXPECT_NEAR(static_cast<double>(onset) / perFrame, static_cast<double>(fired - 1), 1.0);
}

TEST_F(SoundProgramTest, FirefightsOverThreeLevelsNeverReachFullScale) {
    const auto run = RunProgram("--headless --autoplay --games 3 --max-seconds 400 --seed 3 --data-dir " + Quote(dir / "d") +
                                " --audio-out " + Quote(dir / "three.wav"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<int16_t> s = Samples(ReadBytes(dir / "three.wav"));
    ASSERT_GT(s.size(), 48000u * 60);
    const auto full = std::count_if(s.begin(), s.end(), [](int16_t v) { return v >= 32767 || v <= -32767; });
    EXPECT_EQ(full, 0);
    // Loud, though: the fights are limited, not turned down.
    const auto [low, high] = std::minmax_element(s.begin(), s.end());
    EXPECT_GT(std::max<int>(*high, -*low), 20000);
}

TEST_F(SoundProgramTest, SwitchedOffInThePreferencesTheMixIsSilent) {
    const auto set = RunProgram("prefs set SoundEnabled bool false --data-dir " + Quote(dir / "off"));
    ASSERT_EQ(set.exitCode, 0) << set.output;
    const nlohmann::json report = Play("off");
    ASSERT_TRUE(report["audio"]["first_frames"].contains("gunshot")) << report.dump(); // played, not heard
    const std::vector<int16_t> s = Samples(ReadBytes(dir / "off.wav"));
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(*std::max_element(s.begin(), s.end()), 0);
    EXPECT_EQ(*std::min_element(s.begin(), s.end()), 0);
}

TEST_F(SoundProgramTest, AHeadlessRunWithoutAFileHasNoSoundAndABadFileIsAnError) {
    const fs::path report = dir / "r.json";
    auto run = RunProgram("--headless --max-seconds 1 --data-dir " + Quote(dir / "d") + " --report " + Quote(report));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::ifstream in(report);
    EXPECT_FALSE(nlohmann::json::parse(in).contains("audio"));

    run = RunProgram("--headless --max-seconds 1 --data-dir " + Quote(dir / "d") + " --audio-out " + Quote(dir));
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("cannot write the sound file"), std::string::npos) << run.output;
}
