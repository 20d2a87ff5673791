#pragma once
// A process-wide event (a static member of a class) whose handlers belong to the running engine:
// the handler list is an engine service, so a new engine (a new test) starts without handlers of
// the last one. With no engine running there are no handlers: a raise does nothing.
#include <memory>
#include <unordered_map>
#include <utility>

#include "platform/core/Engine.h"
#include "platform/core/Event.h"

namespace Platform {

namespace Detail {
// The handler lists of every static event in this run of the engine, by the event's address.
class StaticEventLists {
public:
    template <class E>
    E& Of(const void* key) {
        std::unique_ptr<AnyList>& slot = _lists[key];
        if (!slot) slot = std::make_unique<List<E>>();
        return static_cast<List<E>&>(*slot).event;
    }
    template <class E>
    E* Find(const void* key) const {
        auto it = _lists.find(key);
        return it == _lists.end() ? nullptr : &static_cast<List<E>&>(*it->second).event;
    }

private:
    struct AnyList {
        virtual ~AnyList() = default;
    };
    template <class E>
    struct List final : AnyList {
        E event;
    };
    std::unordered_map<const void*, std::unique_ptr<AnyList>> _lists;
};
} // namespace Detail

template <class... Args>
class StaticEvent {
public:
    using Handler = typename Event<Args...>::Handler;

    StaticEvent() = default;
    StaticEvent(const StaticEvent&) = delete;
    StaticEvent& operator=(const StaticEvent&) = delete;

    // As Event's; subscribing needs a running engine.
    template <class... A>
    SubscriptionId Subscribe(A&&... a) {
        return Service<Detail::StaticEventLists>().Of<Event<Args...>>(this).Subscribe(std::forward<A>(a)...);
    }
    template <class... A>
    void Unsubscribe(A&&... a) {
        if (Event<Args...>* e = Find()) e->Unsubscribe(std::forward<A>(a)...);
    }
    template <class... A>
    void Raise(A&&... args) const {
        if (const Event<Args...>* e = Find()) e->Raise(std::forward<A>(args)...);
    }
    template <class... A>
    void operator()(A&&... args) const {
        Raise(std::forward<A>(args)...);
    }
    size_t Count() const {
        const Event<Args...>* e = Find();
        return e ? e->Count() : 0;
    }
    bool Empty() const { return Count() == 0; }
    void Clear() {
        if (Event<Args...>* e = Find()) e->Clear();
    }

private:
    Event<Args...>* Find() const {
        const Detail::StaticEventLists* lists = FindService<Detail::StaticEventLists>();
        return lists ? lists->Find<Event<Args...>>(this) : nullptr;
    }
};

} // namespace Platform
