#pragma once
// The physics layers the shipped templates use, and which of them touch. Layer 8 is left to the
// game's breakables ("TriggerObject"). Without this matrix every ragdoll bone, resting inside
// its character's body, is a penetrating pair in every physics step.
namespace Roofshot::App {

namespace ContentLayers {
constexpr int Enemy = 9;    // enemy and patrol bodies: what the player's bullets hit
constexpr int Bullet = 10;  // bullets find their hits by sweeps, not by contacts
constexpr int Player = 11;  // the player's body: what enemy bullets hit
constexpr int Ragdoll = 12; // the bones of the characters
constexpr int Car = 13;
constexpr int TrackTrigger = 14; // ramp ends, landing zones, drift trigger, score platforms: only the car reads them
} // namespace ContentLayers

// Names the layers and sets their collision matrix on the running engine (both are reset with it).
void ConfigureContentLayers();

} // namespace Roofshot::App
