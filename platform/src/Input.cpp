/*
 * Holds one process-wide multi-touch flag, on until switched off.
 */
#include "platform/Input.h"

namespace Platform {

namespace {
bool g_multiTouch = true;
}

bool Input::MultiTouchEnabled() { return g_multiTouch; }
void Input::SetMultiTouchEnabled(bool enabled) { g_multiTouch = enabled; }

} // namespace Platform
