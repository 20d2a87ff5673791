#pragma once
// The built-in player (--autoplay): plays like a good player through the same pointer input a
// finger gives (Platform::Input), so everything below the gesture controller runs as in a real
// game. It holds to drive (and so reaches top speed before each ramp), presses again when the
// car lands on a platform and holds to shoot while enemies stand, ducks now and then, and taps
// fast during the drift; on the game-over panel it presses claim or retry as a finger would.
// Decisions depend only on the game state and the seed.
#include <cstdint>
#include <memory>
#include <random>

#include <glm/vec2.hpp>

#include "platform/input/Input.h"

namespace Roofshot::App {

class Autoplayer final : public Platform::PointerSource {
public:
    explicit Autoplayer(uint64_t seed);

    // Creates one and adds it to the running engine's input system.
    static std::shared_ptr<Autoplayer> Install(uint64_t seed);

    void Poll(double unscaledTime) override;

    int Presses() const { return _presses; }
    int Ducks() const { return _ducks; }

private:
    enum class Mode { Idle, Drive, Shoot, Drift };
    Mode CurrentMode(bool& freshPressNeeded) const;
    void Down();
    void Up();
    // Drag-aiming shooters: moves the held finger so the gun turns toward the first enemy
    // standing; lifts it to re-centre when the screen edge is in the way.
    void Aim();
    // The game-over panel: presses its claim (victory) or retry (defeat) button once per opening,
    // with a finger down on the button and up a frame later. False when no panel waits.
    bool PressPanelButton();

    std::mt19937_64 _random;
    bool _held = false;
    glm::vec2 _position{0.0f}; // where the finger is (screen point)
    int _frames = 0;          // frames since the last change of the pointer
    int _holdFor = 0;         // shooting: frames to hold before the next duck
    int _duckFor = 0;         // shooting: frames left in cover
    const void* _platform = nullptr; // the platform the last shooting press was made for
    const void* _pressedPanel = nullptr; // the panel opening (its parameters) already answered
    int _presses = 0;
    int _ducks = 0;
};

} // namespace Roofshot::App
