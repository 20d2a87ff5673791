// The mixer, the effect building blocks and the WAV writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/audio/Mixer.h"
#include "platform/audio/Synth.h"
#include "platform/audio/WavWriter.h"

using namespace Platform::Audio;

namespace {

constexpr float Step = 1.0f / 32767.0f; // one 16-bit step

std::vector<float> Clip(std::initializer_list<float> s) { return std::vector<float>(s); }

// Widens the samples so they compare directly with lists written as plain ints.
std::vector<int> Ints(const std::vector<int16_t>& s) { return std::vector<int>(s.begin(), s.end()); }

// The 16-bit value expected for a level, rounded to nearest: 0.5 gives 16383.5 and so 16384. Only
// levels from -1 to 1 fit, as nothing is clamped here.
int16_t S(float v) { return static_cast<int16_t>(std::lround(v * 32767.0f)); }

} // namespace

TEST(MixerTest, VoicesAddUpAndEndWithTheirClip) {
    Mixer mixer(1000);
    const ClipId a = mixer.AddClip(Clip({0.1f, 0.2f, 0.3f}));
    const ClipId b = mixer.AddClip(Clip({0.25f, 0.25f}));
    const VoiceId va = mixer.Play(a);
    const VoiceId vb = mixer.Play(b, 2.0f);
    EXPECT_EQ(mixer.ActiveVoices(), 2);
    // Voice b plays at double volume, so the sums are 0.1 + 0.5 and 0.2 + 0.5, then 0.3 alone,
    // then silence because both clips are over.
    EXPECT_EQ(Ints(mixer.Mix(4)), (std::vector<int>{S(0.6f), S(0.7f), S(0.3f), 0}));
    // A voice ends inside the Mix call that runs past its last sample, not at the start of the
    // next one.
    EXPECT_FALSE(mixer.IsPlaying(va));
    EXPECT_FALSE(mixer.IsPlaying(vb));
    EXPECT_EQ(mixer.ActiveVoices(), 0);
    EXPECT_EQ(Ints(mixer.Mix(2)), (std::vector<int>{0, 0}));
}

TEST(MixerTest, ALoudMixIsLimitedBelowFullScale) {
    struct Case {
        const char* what;
        std::vector<float> clip;
        int voices;
        float volume;
    };
    std::vector<float> square(48000);
    // The sign flips every 40 samples, which makes a period of 80 samples, or 600 Hz at this rate.
    for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 40) % 2 ? 0.9f : -0.9f;
    const std::vector<Case> cases = {
        {"two voices over full scale at once", {0.8f, -0.8f, 0.5f}, 2, 1.0f},
        {"every voice at top volume", {1.0f, -1.0f, 1.0f, -1.0f}, Mixer::MaxVoices, 4.0f},
        {"a second of a loud square wave", square, 3, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mixer mixer(48000);
        const ClipId clip = mixer.AddClip(c.clip);
        // Copies of one clip add up sample by sample: two voices at 0.8 ask for 1.6, and three
        // square waves at 0.9 ask for 2.7.
        for (int i = 0; i < c.voices; ++i) mixer.Play(clip, c.volume);
        const std::vector<int16_t> s = mixer.Mix(c.clip.size() + 10);
        const auto [low, high] = std::minmax_element(s.begin(), s.end());
        // Strictly inside full scale, so a mix that was merely cut off at the largest value would
        // fail.
        EXPECT_LT(*high, 32767);
        EXPECT_GT(*low, -32767);
        // Still loud, and the sign of every sample kept.
        EXPECT_GT(*high, S(0.8f));
        // A sum that overflowed 16 bits would flip its sign, which the limits on high and low
        // alone could not reveal.
        for (size_t i = 0; i < c.clip.size(); ++i)
            if (c.clip[i] != 0.0f) EXPECT_EQ(s[i] > 0, c.clip[i] > 0) << i;
    }
}

TEST(MixerTest, TheLimiterLetsGoAfterALoudStretch) {
    Mixer mixer(1000);
    const ClipId loud = mixer.AddClip(std::vector<float>(50, 1.0f));
    const ClipId quiet = mixer.AddClip(std::vector<float>(1000, 0.5f));
    mixer.Play(loud, 3.0f);
    // Uses up exactly the 50 loud samples, so the quiet clip then plays alone. At 0.5 it needs no
    // limiting itself, and any loss at its start is reduction left over from the loud stretch.
    mixer.Mix(50);
    mixer.Play(quiet);
    const std::vector<int16_t> s = mixer.Mix(1000);
    EXPECT_LT(s.front(), S(0.5f)); // still held down just after
    EXPECT_EQ(s.back(), S(0.5f));  // back to the mix as it is
}

TEST(MixerTest, ALoopWrapsAcrossMixesUntilStopped) {
    Mixer mixer(1000);
    const ClipId c = mixer.AddClip(Clip({0.1f, 0.2f, 0.3f}));
    const VoiceId v = mixer.Play(c, 1.0f, 1.0f, true);
    EXPECT_EQ(Ints(mixer.Mix(4)), (std::vector<int>{S(0.1f), S(0.2f), S(0.3f), S(0.1f)}));
    // The first Mix stopped after wrapping to 0.1, so this one has to carry on from 0.2 instead of
    // starting the clip again.
    EXPECT_EQ(Ints(mixer.Mix(3)), (std::vector<int>{S(0.2f), S(0.3f), S(0.1f)}));
    EXPECT_TRUE(mixer.IsPlaying(v));
    mixer.Stop(v);
    EXPECT_FALSE(mixer.IsPlaying(v));
    EXPECT_EQ(Ints(mixer.Mix(2)), (std::vector<int>{0, 0}));
}

TEST(MixerTest, PitchChangesTheRateAndInterpolates) {
    // Sample k of the output is read at position k times pitch in the clip. At 1.25 the positions
    // are 0, 1.25, 2.5, 3.75 and 5, and the fourth mixes a quarter of 0.3 with three quarters of
    // 0.0 to give 0.075.
    struct Case {
        float pitch;
        bool loop;
        std::vector<float> clip;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {2.0f, false, {0.0f, 0.1f, 0.2f, 0.3f, 0.4f}, {0.0f, 0.2f, 0.4f, 0.0f}}, // every other sample, then done
        {0.5f, false, {0.0f, 0.1f, 0.2f, 0.3f}, {0.0f, 0.05f, 0.1f, 0.15f}},     // halfway values in between
        // 3.75 lies between the last sample and the first again; 5.0 wraps to 1.0.
        {1.25f, true, {0.0f, 0.1f, 0.2f, 0.3f}, {0.0f, 0.125f, 0.25f, 0.075f, 0.1f}},
    };
    for (const Case& c : cases) {
        Mixer mixer(1000);
        mixer.Play(mixer.AddClip(c.clip), 1.0f, c.pitch, c.loop);
        const std::vector<int16_t> out = mixer.Mix(c.expected.size());
        // Two 16-bit steps of tolerance leave room for rounding in the interpolation and in the
        // conversion.
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i] * Step, c.expected[i], 2 * Step) << "pitch " << c.pitch << " sample " << i;
    }
}

TEST(MixerTest, SetVoiceChangesAPlayingVoiceOnly) {
    Mixer mixer(1000);
    const ClipId c = mixer.AddClip(Clip({0.2f, 0.2f, 0.2f}));
    const VoiceId v = mixer.Play(c, 1.0f, 1.0f, true);
    // The new volume replaces the one given to Play: 0.2 at 0.5 gives 0.1.
    EXPECT_TRUE(mixer.SetVoice(v, 0.5f, 1.0f));
    EXPECT_EQ(mixer.Mix(1)[0], S(0.1f));
    mixer.Stop(v);
    EXPECT_FALSE(mixer.SetVoice(v, 1.0f, 1.0f));
    // Zero is what Play returns when it refuses, so the id of a voice that never started is turned
    // down too.
    EXPECT_FALSE(mixer.SetVoice(0, 1.0f, 1.0f));
}

TEST(MixerTest, MasterVolumeAndMuteScaleTheMixWhileVoicesAdvance) {
    Mixer mixer(1000);
    const ClipId c = mixer.AddClip(Clip({0.4f, 0.2f, 0.1f}));
    mixer.Play(c, 1.0f, 1.0f, true);
    mixer.SetMasterVolume(0.5f);
    EXPECT_EQ(mixer.Mix(1)[0], S(0.2f));
    mixer.SetMuted(true);
    EXPECT_EQ(mixer.Mix(1)[0], 0);
    mixer.SetMuted(false);
    EXPECT_EQ(mixer.Mix(1)[0], S(0.05f)); // the third sample: the voice went on while muted
    // Only the final value is checked: 7 is clamped to 1, and NaN has to come last to show that it
    // leaves that 1 alone.
    for (float bad : {-1.0f, 7.0f, std::numeric_limits<float>::quiet_NaN()}) mixer.SetMasterVolume(bad);
    EXPECT_EQ(mixer.MasterVolume(), 1.0f); // clamped, and NaN ignored
}

TEST(MixerTest, RefusesWhatCannotPlay) {
    Mixer mixer(1000);
    // A refused clip is -1 while a refused voice is 0, so the two results must not be tested the
    // same way.
    EXPECT_EQ(mixer.AddClip({}), -1);
    const ClipId c = mixer.AddClip(Clip({0.1f}));
    EXPECT_EQ(mixer.Play(-1), 0u);
    EXPECT_EQ(mixer.Play(c + 1), 0u);
    EXPECT_EQ(mixer.Play(c, 1.0f, 0.0f), 0u);
    EXPECT_EQ(mixer.Play(c, 1.0f, std::numeric_limits<float>::quiet_NaN()), 0u);
    // No Mix runs between these calls, so each voice stays taken until StopAll.
    for (int i = 0; i < Mixer::MaxVoices; ++i) EXPECT_NE(mixer.Play(c, 1.0f, 1.0f, true), 0u);
    EXPECT_EQ(mixer.Play(c), 0u); // every voice taken
    mixer.StopAll();
    EXPECT_NE(mixer.Play(c), 0u);
}

// A frame rarely lasts a whole number of samples, so the mixer has to carry the fraction over. At
// 1/144 s a frame is 333.33 samples: single frames give 333 or 334, and 144 of them make exactly
// 48000.
TEST(MixerTest, FramesTakeExactlyTheirTimeInSamples) {
    struct Case {
        double frameSeconds;
        int frames;
        uint64_t total;
    };
    const Case cases[] = {{1.0 / 60.0, 600, 480000}, {1.0 / 30.0, 90, 144000}, {0.007, 1000, 336000}, {1.0 / 144.0, 144, 48000}};
    for (const Case& c : cases) {
        Mixer mixer(48000);
        uint64_t total = 0;
        size_t least = SIZE_MAX, most = 0;
        for (int i = 0; i < c.frames; ++i) {
            const size_t n = mixer.SamplesForFrame(c.frameSeconds);
            total += n;
            least = std::min(least, n);
            most = std::max(most, n);
        }
        EXPECT_EQ(total, c.total) << c.frameSeconds;
        // The carried fraction is paid out as soon as it makes a whole sample, never saved up for
        // one long frame.
        EXPECT_LE(most - least, 1u) << c.frameSeconds;
    }
    Mixer mixer(48000);
    EXPECT_EQ(mixer.SamplesForFrame(0), 0u);
    EXPECT_EQ(mixer.SamplesForFrame(-1), 0u);
    EXPECT_EQ(mixer.SamplesForFrame(std::numeric_limits<double>::quiet_NaN()), 0u);
}

TEST(SynthTest, NoiseIsTheSameForASeedAndDiffersBetweenSeeds) {
    const auto a = Synth::Noise(48000, 0.1, 42);
    EXPECT_EQ(a, Synth::Noise(48000, 0.1, 42));
    EXPECT_NE(a, Synth::Noise(48000, 0.1, 43));
    // 0.1 s at 48000 samples a second.
    ASSERT_EQ(a.size(), 4800u);
    float loudest = 0;
    double mean = 0;
    for (float s : a) {
        loudest = std::max(loudest, std::abs(s));
        mean += s;
    }
    EXPECT_LE(loudest, 1.0f);
    // Guards against noise that keeps within the bounds only by being too faint.
    EXPECT_GT(loudest, 0.9f);
    // An average near zero means the noise has no constant offset.
    EXPECT_NEAR(mean / a.size(), 0.0, 0.05);
}

TEST(SynthTest, AToneHasItsFrequencyAndAnEnvelopeEndsInSilence) {
    auto tone = Synth::Tone(48000, 1.0, Synth::Wave::Sine, 440, 440);
    int crossings = 0;
    // Adds one for each change of sign between neighbours. A sine crosses zero twice a period, so
    // one second at 440 Hz gives about 880, with 2 allowed for the ends.
    for (size_t i = 1; i < tone.size(); ++i) crossings += (tone[i - 1] < 0) != (tone[i] < 0);
    EXPECT_NEAR(crossings, 880, 2);
    Synth::Envelope(tone, 48000, 0.01, 2.0);
    EXPECT_EQ(tone.front(), 0.0f);
    EXPECT_NEAR(tone.back(), 0.0f, 1e-6);
    // Runs after the envelope, so the peak is brought to 0.5 whatever the envelope has taken away.
    Synth::Normalize(tone, 0.5f);
    float loudest = 0;
    for (float s : tone) loudest = std::max(loudest, std::abs(s));
    EXPECT_FLOAT_EQ(loudest, 0.5f);
}

TEST(WavWriterTest, WritesAPcmHeaderWithTheFinalSizes) {
    // The process id keeps test runs going on at the same time from writing to one file.
    const std::filesystem::path file = std::filesystem::temp_directory_path() / ("roofshot-wav-" + std::to_string(::getpid()) + ".wav");
    WavWriter wav;
    std::string error;
    ASSERT_TRUE(wav.Open(file, 48000, error)) << error;
    const int16_t first[] = {1, -2};
    // Written in a second call, so the sizes in the header must cover both: three samples of two
    // bytes, 6 in all.
    const int16_t second[] = {0x1234};
    ASSERT_TRUE(wav.Write(first, 2));
    ASSERT_TRUE(wav.Write(second, 1));
    ASSERT_TRUE(wav.Close());
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Deleted before the checks, so a failing ASSERT leaves no file behind.
    std::filesystem::remove(file);
    ASSERT_EQ(bytes.size(), 44u + 6u);
    // WAV numbers are little-endian, so the highest byte is taken first and shifted up: 06 00 00
    // 00 reads as 6. The cast to unsigned char stops bytes above 0x7f from being sign-extended.
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
        return v;
    };
    auto u16 = [&](size_t at) { return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8); };
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own 8 leading bytes: 50 - 8 = 42.
    EXPECT_EQ(u32(4), 36u + 6u);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u16(20), 1);     // PCM
    EXPECT_EQ(u16(22), 1);     // mono
    EXPECT_EQ(u32(24), 48000u);
    EXPECT_EQ(u16(34), 16);
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(u32(40), 6u);
    EXPECT_EQ(u16(44), 1);
    // The sample -2 in two's complement.
    EXPECT_EQ(u16(46), 0xfffe);
    EXPECT_EQ(u16(48), 0x1234);
}

TEST(WavWriterTest, AFileThatCannotBeMadeIsAnError) {
    WavWriter wav;
    std::string error;
    EXPECT_FALSE(wav.Open(std::filesystem::temp_directory_path(), 48000, error)); // a folder
    EXPECT_NE(error.find("cannot write the sound file"), std::string::npos) << error;
    const int16_t s[] = {1};
    // With no file open, Write reports failure too, so a caller that overlooked the Open result
    // still finds out.
    EXPECT_FALSE(wav.Write(s, 1));
}
