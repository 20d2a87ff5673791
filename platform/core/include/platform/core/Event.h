#pragma once
// Ordered multicast event. A raise walks a snapshot of the handler list, so handlers that
// subscribe or unsubscribe (themselves or others) during a raise do not disturb that raise.
// Member-function handlers are identified by (object, member): unsubscribing the same pair
// removes the most recent matching subscription, as delegates do. Handlers bound to an engine
// object are skipped once that object has been destroyed.
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/core/Object.h"

namespace Platform {

using SubscriptionId = uint64_t;

namespace Detail {
inline SubscriptionId NextSubscriptionId() {
    static SubscriptionId next = 1;
    return next++;
}
using Identity = std::array<unsigned char, 24>;
template <class M>
Identity MemberIdentity(const void* object, M member) {
    static_assert(sizeof(M) + sizeof(void*) <= sizeof(Identity), "member pointer too large");
    Identity id{};
    std::memcpy(id.data(), &object, sizeof(void*));
    std::memcpy(id.data() + sizeof(void*), &member, sizeof(M));
    return id;
}
} // namespace Detail

template <class... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;

    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // A handler without identity; keep the id to unsubscribe it.
    SubscriptionId Subscribe(Handler handler) { return Add(std::move(handler), {}, false, {}); }

    // A member function of an object; unsubscribe with the same pair.
    template <class C, class M>
        requires std::is_member_function_pointer_v<M>
    SubscriptionId Subscribe(C* object, M member) {
        ObjectHandle owner{};
        if constexpr (std::is_base_of_v<Object, C>) owner = object->Handle();
        return Add([object, member](Args... args) { (object->*member)(args...); },
                   Detail::MemberIdentity(object, member), true, owner);
    }

    // A plain function; unsubscribe with the same function.
    SubscriptionId Subscribe(void (*function)(Args...)) {
        return Add(function, Detail::MemberIdentity(nullptr, function), true, {});
    }

    void Unsubscribe(SubscriptionId id) {
        RemoveLast([id](const Entry& e) { return e.id == id; });
    }
    template <class C, class M>
        requires std::is_member_function_pointer_v<M>
    void Unsubscribe(C* object, M member) {
        auto identity = Detail::MemberIdentity(object, member);
        RemoveLast([&](const Entry& e) { return e.hasIdentity && e.identity == identity; });
    }
    void Unsubscribe(void (*function)(Args...)) {
        auto identity = Detail::MemberIdentity(nullptr, function);
        RemoveLast([&](const Entry& e) { return e.hasIdentity && e.identity == identity; });
    }

    template <class... A>
    void Raise(A&&... args) const {
        auto snapshot = _entries; // shared: later changes build a new list
        if (!snapshot) return;
        for (const Entry& e : *snapshot) {
            if (e.owner.index != 0 && !ObjectRegistry::IsAlive(e.owner)) continue;
            e.handler(args...);
        }
    }
    template <class... A>
    void operator()(A&&... args) const { Raise(std::forward<A>(args)...); }

    size_t Count() const { return _entries ? _entries->size() : 0; }
    bool Empty() const { return Count() == 0; }
    void Clear() { _entries.reset(); }

private:
    struct Entry {
        SubscriptionId id;
        Handler handler;
        Detail::Identity identity;
        bool hasIdentity;
        ObjectHandle owner;
    };

    SubscriptionId Add(Handler handler, Detail::Identity identity, bool hasIdentity, ObjectHandle owner) {
        auto next = std::make_shared<std::vector<Entry>>();
        if (_entries) *next = *_entries;
        SubscriptionId id = Detail::NextSubscriptionId();
        next->push_back(Entry{id, std::move(handler), identity, hasIdentity, owner});
        _entries = std::move(next);
        return id;
    }

    template <class Pred>
    void RemoveLast(Pred pred) {
        if (!_entries) return;
        for (size_t i = _entries->size(); i-- > 0;) {
            if (pred((*_entries)[i])) {
                auto next = std::make_shared<std::vector<Entry>>(*_entries);
                next->erase(next->begin() + static_cast<std::ptrdiff_t>(i));
                if (next->empty()) _entries.reset();
                else _entries = std::move(next);
                return;
            }
        }
    }

    std::shared_ptr<const std::vector<Entry>> _entries;
};

} // namespace Platform
