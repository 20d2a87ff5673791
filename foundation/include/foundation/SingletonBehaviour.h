#pragma once
// Base of scene components that exist once. T is the derived class itself.
//
// OnAwake() runs once for the instance that becomes Instance: at the first read of Instance by
// anybody, or when the component is created, whichever comes first. A second copy (for example
// one brought along by a reloaded scene) destroys its whole object, silently.
#include <string>

#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "platform/core/Routine.h"

namespace KavroUtils {

namespace Detail {
std::string FullTypeName(const std::type_info& type);
}

template <class T>
class SingletonBehaviour : public Platform::Component {
public:
    static T* Instance() {
        if (T* live = Stored().Get()) return live;
        Lookup();
        return Stored().Get();
    }
    static void SetInstance(T* instance) { Stored() = instance; }

protected:
    bool DrawDebugLabel = false;

    virtual void OnAwake() {}

    void Awake() override {
        if (!Instance()) {
            Lookup();
            if (!Stored().Get()) return;
        }
        if (Stored().Get() != static_cast<T*>(this)) Platform::Destroy(&GetGameObject());
    }

private:
    // The instance of this run of the engine.
    struct Slot {
        Platform::Ref<T> ref;
    };
    static Platform::Ref<T>& Stored() { return Platform::Service<Slot>().ref; }

    static void Lookup() {
        Platform::Engine* engine = Platform::Engine::Current();
        T* found = engine ? engine->GetScene().template FindObjectOfType<T>() : nullptr;
        Stored() = found;
        if (found) {
            static_cast<SingletonBehaviour*>(found)->OnAwake();
        } else {
            Platform::EngineLog::Error("An instance of " + Detail::FullTypeName(typeid(T)) +
                                       " is needed in the scene, but there is none.");
        }
    }
};

} // namespace KavroUtils
