#pragma once
// An object that reports changes of its own properties. Observable collections and ObjectStat
// listen to PropertyChanged, so a change inside a record reaches the stat that persists it.
#include <memory>
#include <string>
#include <type_traits>

#include "platform/core/Event.h"

namespace Plugins::Utility {

class IObservableModel {
public:
    virtual ~IObservableModel() = default;
    IObservableModel(const IObservableModel&) = delete;
    IObservableModel& operator=(const IObservableModel&) = delete;

    // Raised with the name of the property that changed.
    Platform::Event<const std::string&> PropertyChanged;

protected:
    IObservableModel() = default;
    void OnPropertyChanged(const std::string& propertyName) { PropertyChanged.Raise(propertyName); }
};

namespace Detail {

// Collections hold observable records by shared pointer; those are the elements they watch.
template <class T>
struct IsObservableElement : std::false_type {};
template <class T>
struct IsObservableElement<std::shared_ptr<T>> : std::is_base_of<IObservableModel, T> {};

// Subscribes onChange to an observable element; 0 (no subscription) for anything else.
template <class T, class F>
Platform::SubscriptionId Observe(const T& item, F onChange) {
    if constexpr (IsObservableElement<T>::value) {
        if (item) return item->PropertyChanged.Subscribe([onChange](const std::string&) { onChange(); });
    }
    return 0;
}

template <class T>
void StopObserving(const T& item, Platform::SubscriptionId id) {
    if constexpr (IsObservableElement<T>::value) {
        if (item && id != 0) item->PropertyChanged.Unsubscribe(id);
    }
}

} // namespace Detail

} // namespace Plugins::Utility
