#pragma once
// A process-wide event (a static member of a class) whose subscriptions are dropped when the
// engine is torn down, so a new engine (a new test) starts without handlers of the last one.
#include "platform/core/Engine.h"
#include "platform/core/Event.h"

namespace Platform {

template <class... Args>
class StaticEvent : public Event<Args...> {
public:
    StaticEvent() {
        Engine::OnReset([this] { this->Clear(); });
    }
};

} // namespace Platform
