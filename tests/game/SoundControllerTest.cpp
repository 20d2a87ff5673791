// The game's sound: its effects are the same on every build, cues and stingers reach the mixer,
// and the sound switch and volume in the preferences are heard at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "game/flow/LevelBehaviour.h"
#include "game/flow/SoundBank.h"
#include "game/flow/SoundController.h"
#include "platform/audio/Mixer.h"
#include "platform/core/GameObject.h"
#include "platform/os/Preferences.h"
#include "platform/ui/Button.h"
#include "support/EngineTest.h"

using namespace Game::Scripts;
using Platform::Audio::Audio;
using Platform::Audio::Mixer;
using Sound::SoundCue;

namespace {

// Loudest sample as a distance from zero. The sample is widened to int before abs because -32768
// has no positive counterpart in int16_t; it counts as 32768. An empty buffer gives 0.
int Peak(const std::vector<int16_t>& s) {
    int peak = 0;
    for (int16_t v : s) peak = std::max(peak, std::abs(static_cast<int>(v)));
    return peak;
}

// Every effect played alone, one after another, as the mixer renders it.
std::vector<int16_t> RenderAll(Mixer& mixer, const Sound::SoundBank& bank) {
    std::vector<int16_t> all;
    for (Platform::Audio::ClipId clip : bank.cues) {
        mixer.Play(clip);
        // Mixing exactly the clip's own length plays each voice to its end, so one effect does not
        // run into the next.
        const std::vector<int16_t> part = mixer.Mix(mixer.ClipLength(clip));
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TEST(SoundBankTest, EveryEffectIsMadeTheSameEachTimeAndIsAudibleWithoutClipping) {
    Mixer first;
    const Sound::SoundBank a = Sound::SoundBank::Build(first);
    for (int i = 0; i < Sound::SoundCueCount; ++i) {
        const Platform::Audio::ClipId clip = a.cues[static_cast<size_t>(i)];
        const size_t length = first.ClipLength(clip);
        EXPECT_GT(length, 0u) << Sound::SoundCueName(static_cast<SoundCue>(i));
        EXPECT_LE(length, 48000u * 2) << Sound::SoundCueName(static_cast<SoundCue>(i));
        first.Play(clip);
        const int peak = Peak(first.Mix(length));
        EXPECT_GT(peak, 3000) << Sound::SoundCueName(static_cast<SoundCue>(i));
        // Strictly below the int16_t maximum: a sample that reaches 32767 is taken as clipped.
        EXPECT_LT(peak, 32767) << Sound::SoundCueName(static_cast<SoundCue>(i));
    }
    EXPECT_EQ(first.ClipLength(a.engineHum), 48000u);
    Mixer third, fourth;
    // Each bank is built and played in a mixer of its own, and the buffers are compared sample for
    // sample with no tolerance, so a single differing sample fails.
    EXPECT_EQ(RenderAll(third, Sound::SoundBank::Build(third)), RenderAll(fourth, Sound::SoundBank::Build(fourth)));
}

class SoundControllerTest : public TestSupport::EngineTest {
protected:
    void SetUp() override {
        // The mixer is installed before the controller exists, and the controller gets one frame
        // before a test raises its first cue.
        Audio::Use(&mixer);
        engine.GetScene().CreateGameObject("Sound")->AddComponent<Controllers::SoundController>();
        StepFrames(1);
    }
    // Audio holds a plain pointer to the fixture's mixer, so it is cleared before that member is
    // destroyed.
    void TearDown() override { Audio::Use(nullptr); }
    // One frame of the game, then its samples.
    std::vector<int16_t> Frame() {
        // The step comes first, so a preference changed just before the call can reach the mixer
        // before these samples are made.
        StepFrames(1);
        return mixer.Mix(mixer.SamplesForFrame(FrameTime()));
    }
    Mixer mixer;
};

TEST_F(SoundControllerTest, CuesStingersAndClicksPlayAVoice) {
    struct Case {
        const char* what;
        void (*raise)();
    };
    const Case cases[] = {
        {"gunshot", [] { Sound::SoundCues::Played.Raise(SoundCue::Gunshot); }},
        {"win", [] { Behaviours::LevelBehaviour::Completed.Raise(true, 5); }},
        {"lose", [] { Behaviours::LevelBehaviour::Completed.Raise(false, 0); }},
        {"click", [] { Platform::UI::Button::AnyClicked.Raise(); }},
    };
    for (const Case& c : cases) {
        // Drops the voice of the case before, so that the count of 1 below belongs to this case
        // alone.
        mixer.StopAll();
        EXPECT_EQ(Peak(Frame()), 0) << c.what; // no car: no hum
        c.raise();
        EXPECT_EQ(mixer.ActiveVoices(), 1) << c.what;
        EXPECT_GT(Peak(Frame()), 1000) << c.what;
    }
}

TEST_F(SoundControllerTest, CoinTicksAreSpacedOut) {
    // Five raises with no frame between them start one voice. After 0.1 s the next tick gets
    // through, and the count of 2 still includes the first.
    for (int i = 0; i < 5; ++i) Sound::SoundCues::Played.Raise(SoundCue::CoinTick);
    EXPECT_EQ(mixer.ActiveVoices(), 1);
    StepSeconds(0.1f);
    Sound::SoundCues::Played.Raise(SoundCue::CoinTick);
    EXPECT_EQ(mixer.ActiveVoices(), 2);
}

TEST_F(SoundControllerTest, TheSoundSwitchAndVolumeAreHeardOnTheNextFrame) {
    // A constant, looped signal makes the peak depend on the gain alone: 0.5 of full scale comes
    // out as 16384, and volume 0.5 halves that to 8192.
    const auto loop = mixer.AddClip(std::vector<float>(100, 0.5f));
    mixer.Play(loop, 1.0f, 1.0f, true);
    EXPECT_EQ(Peak(Frame()), 16384);

    Platform::Preferences::SetBool(Controllers::SoundController::EnabledKey, false);
    EXPECT_EQ(Peak(Frame()), 0);
    Platform::Preferences::SetBool(Controllers::SoundController::EnabledKey, true);
    Platform::Preferences::SetFloat(Controllers::SoundController::VolumeKey, 0.5f);
    EXPECT_EQ(Peak(Frame()), 8192);
    // Out of range or the wrong type: clamped, or the default.
    Platform::Preferences::SetFloat(Controllers::SoundController::VolumeKey, 3.0f);
    EXPECT_EQ(Peak(Frame()), 16384);
    Platform::Preferences::SetString(Controllers::SoundController::VolumeKey, "loud");
    EXPECT_EQ(Peak(Frame()), 16384);
    // In the background: silent at once, and heard again on return.
    engine.SetPaused(true);
    // Mixes directly instead of through Frame(), so no game frame runs after the pause and the
    // silence has to come from the pause itself.
    EXPECT_EQ(Peak(mixer.Mix(800)), 0);
    engine.SetPaused(false);
    EXPECT_EQ(Peak(Frame()), 16384);
}

TEST_F(SoundControllerTest, WithoutAMixerNothingPlays) {
    Audio::Use(nullptr);
    Sound::SoundCues::Played.Raise(SoundCue::Gunshot);
    StepFrames(1);
    // The fixture's mixer still exists and can be asked; 0 shows that the cue did not reach it
    // through a pointer kept from before.
    EXPECT_EQ(mixer.ActiveVoices(), 0);
}

} // namespace
