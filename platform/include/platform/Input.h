#pragma once
// Pointer input as the game sees it.
namespace Platform {

class Input {
public:
    // With multi-touch off only one touch is ever reported.
    static bool MultiTouchEnabled();
    static void SetMultiTouchEnabled(bool enabled);
};

} // namespace Platform
