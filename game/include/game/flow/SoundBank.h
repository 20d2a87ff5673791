#pragma once
// The game's sound effects, synthesized at start from a fixed seed: the same samples on every run
// and machine, and no sound files to ship. A few hundred kilobytes in all.
#include <array>

#include "game/flow/SoundCues.h"
#include "platform/audio/Mixer.h"

namespace Game::Scripts::Sound {

struct SoundBank {
    std::array<Platform::Audio::ClipId, SoundCueCount> cues{};
    Platform::Audio::ClipId engineHum = -1; // a seamless loop; its pitch follows the car's speed

    // Makes every effect and adds it to the mixer.
    static SoundBank Build(Platform::Audio::Mixer& mixer);
};

} // namespace Game::Scripts::Sound
