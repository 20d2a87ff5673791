#pragma once
// The moments the game makes a sound for. Gameplay code raises a cue where the thing happens; the
// sound controller in the main scene decides what is heard (and nothing is while sound is off).
#include "platform/core/StaticEvent.h"

namespace Game::Scripts::Sound {

enum class SoundCue {
    Gunshot,
    BulletHit,
    RagdollFall,
    GlassBreak,
    CrateBreak,
    CarCrush,
    DriftScreech,
    TapTick,
    CoinTick,
    WinStinger,
    LoseStinger,
    ButtonClick,
};

constexpr int SoundCueCount = static_cast<int>(SoundCue::ButtonClick) + 1;

// The cue's name as reports and logs print it ("gunshot", "bullet_hit", ...).
const char* SoundCueName(SoundCue cue);

struct SoundCues {
    static inline Platform::StaticEvent<SoundCue> Played;
};

} // namespace Game::Scripts::Sound
