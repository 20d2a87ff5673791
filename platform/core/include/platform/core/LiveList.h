#pragma once
// The live objects of one kind in this run of the engine (enabled cameras, lights, canvases,
// ...), in the order they joined: an engine service, so a new engine starts with none. Leaving
// and querying work with no engine running (a component made and destroyed outside a run).
#include <algorithm>
#include <span>
#include <vector>

#include "platform/core/Engine.h"

namespace Platform {

template <class T>
class LiveList {
public:
    // The running engine's list (made on first use).
    static std::vector<T*>& Items() { return Service<LiveList>()._items; }
    // The running engine's list, or null: never makes one.
    static std::vector<T*>* Find() {
        LiveList* list = FindService<LiveList>();
        return list ? &list->_items : nullptr;
    }
    static void Join(T* item) { Items().push_back(item); }
    // Joins unless already there.
    static void JoinOnce(T* item) {
        auto& items = Items();
        if (std::find(items.begin(), items.end(), item) == items.end()) items.push_back(item);
    }
    static void Leave(T* item) {
        if (std::vector<T*>* items = Find()) std::erase(*items, item);
    }
    // Empty with no engine running.
    static std::span<T* const> Current() {
        const LiveList* list = FindService<LiveList>();
        return list ? std::span<T* const>(list->_items) : std::span<T* const>();
    }

private:
    std::vector<T*> _items;
};

} // namespace Platform
