#pragma once
// The hidden host on which every keyed and delayed routine runs. Created on first use, kept
// across scene loads.
#include <string>
#include <vector>

#include "foundation/KavCoroutine.h"
#include "platform/core/Component.h"

namespace KavroCoroutine {

class CoroutineWorker : public Platform::Component {
public:
    // Keys of the registered routines.
    std::vector<std::string> ActiveCoroutines;

    static CoroutineWorker* Instance();

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    void OnStarted(const KavCoroutinePtr& coroutine);
    void OnFinished(const KavCoroutinePtr& coroutine, bool stopped);
};

} // namespace KavroCoroutine
