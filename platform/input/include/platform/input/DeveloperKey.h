#pragma once
// The developer key (F1 on a desktop). The window reports a press with Press() between frames; on
// the next frame start `Pressed` is raised once per press. Opens the developer options.
#include "platform/core/StaticEvent.h"

namespace Platform {

class DeveloperKey {
public:
    static inline StaticEvent<> Pressed;

    // Queues a press for the next frame (adds the latching system to the running engine).
    static void Press();
    static void Reset();
};

} // namespace Platform
