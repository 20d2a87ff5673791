// The sound's share of a frame: the mixer with a busy moment's voices (the engine's hum and seven
// effects at once) mixing a 60 Hz frame, and the sound switch and volume read from the preferences
// database as the sound controller does every frame. Both against the frame's 16.7 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include "game/flow/SoundBank.h"
#include "platform/audio/Mixer.h"
#include "platform/os/Preferences.h"

namespace {

constexpr int Rounds = 15;
constexpr int FramesPerRound = 2000;
constexpr double FrameNanoseconds = 1e9 / 60.0;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F>
double NanosecondsPerFrame(F&& frame) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < FramesPerRound; ++i) frame();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / FramesPerRound;
}

template <class F>
double Measure(F&& frame) {
    NanosecondsPerFrame(frame); // warm-up
    std::vector<double> times;
    for (int round = 0; round < Rounds; ++round) times.push_back(NanosecondsPerFrame(frame));
    return Median(times);
}

} // namespace

int main() {
    using namespace Game::Scripts::Sound;
    Platform::Audio::Mixer mixer;
    const SoundBank bank = SoundBank::Build(mixer);
    std::vector<int16_t> out(800);
    int frame = 0;
    auto mixFrame = [&] {
        // Keep seven effects going: restart each one as it ends, at its own pitch.
        if (mixer.ActiveVoices() < 8) {
            mixer.StopAll();
            mixer.Play(bank.engineHum, 0.6f, 1.3f, true);
            for (int i = 0; i < 7; ++i) mixer.Play(bank.cues[static_cast<size_t>(i)], 0.8f, 0.9f + 0.03f * i, true);
        }
        mixer.SetVoice(1, 0.6f, 1.0f + 0.001f * (frame++ % 500));
        mixer.Mix(out.data(), mixer.SamplesForFrame(1.0 / 60.0));
        benchmark::DoNotOptimize(out.data());
    };
    const double mix = Measure(mixFrame);
    std::printf("ROW\tsound: mixing a frame, 8 voices (of the 16.7 ms frame)\t%.0f ns\t%.0f ns\t%.4f\t<= 0.01\n", mix,
                FrameNanoseconds, mix / FrameNanoseconds);

    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("roofshot-bench-audio-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string warning;
    Platform::Preferences::Use(Platform::PrefsStore::OpenOrRecover(Platform::PrefsFile(dir), &warning));
    Platform::Preferences::SetBool("SoundEnabled", true);
    Platform::Preferences::SetFloat("SoundVolume", 0.8f);
    auto readPrefs = [&] {
        const bool on = Platform::Preferences::GetBool("SoundEnabled", true);
        const float volume = Platform::Preferences::GetFloat("SoundVolume", 1.0f);
        benchmark::DoNotOptimize(on);
        benchmark::DoNotOptimize(volume);
    };
    const double prefs = Measure(readPrefs);
    Platform::Preferences::Use(nullptr);
    std::filesystem::remove_all(dir);
    std::printf("ROW\tsound: switch and volume read per frame (of the 16.7 ms frame)\t%.0f ns\t%.0f ns\t%.4f\t<= 0.01\n", prefs,
                FrameNanoseconds, prefs / FrameNanoseconds);
    return 0;
}
