#pragma once
// Steps the engine with a fixed frame time until a condition holds, for tests that wait for the
// network (a loopback server answering on its own thread). Bounded twice: at most maxFrames
// frames and wallSeconds of wall time, so a test never hangs. Between frames it waits on the
// HTTP sockets for a few milliseconds instead of spinning.
//
//   auto request = Http::PostForm(server.Url("/tracker/initialize"), form);
//   TestSupport::StepUntil(engine, [&] { return request->IsDone(); });
#include <chrono>
#include <functional>

#include "platform/core/Engine.h"
#include "platform/os/Http.h"

namespace TestSupport {

// Returns the number of frames stepped.
inline int StepUntil(Platform::Engine& engine, const std::function<bool()>& done, int maxFrames = 3000,
                     float frameSeconds = 1 / 60.f, double wallSeconds = 10) {
    const auto cap = std::chrono::steady_clock::now() + std::chrono::duration<double>(wallSeconds);
    int frames = 0;
    while (!done() && frames < maxFrames && std::chrono::steady_clock::now() < cap) {
        engine.Step(frameSeconds);
        ++frames;
        if (!done()) Platform::Http::WaitForNetwork(5);
    }
    return frames;
}

} // namespace TestSupport
