#pragma once
// The system back action: Android's back button, Escape on a desktop. The window reports a press
// with Press() between frames; on the next frame start `Pressed` is raised (once per press) and
// WasPressed() answers true for that frame. The navigation framework closes its top popup on it.
#include "platform/core/StaticEvent.h"

namespace Platform {

class BackButton {
public:
    static inline StaticEvent<> Pressed;

    // Queues a press for the next frame (adds the latching system to the running engine).
    static void Press();
    // A press was latched at the start of this frame.
    static bool WasPressed();
    static void Reset();
};

} // namespace Platform
