// Must not compile: a routine made and dropped never runs.
#include "platform/core/Routine.h"

Platform::Routine Blink() { co_yield nullptr; }

void Forget() { Blink(); }
