/*
 * Announces the outcome of loading settings in two stages. SetRemoteSettingsReceived sets the flag
 * and raises RemoteSettingsReceived at once; a fixed step later it marks the provider initialized
 * and raises Initialized, which runs the actions waiting in DoAfterInitialized.
 */
#include "service_client/RemoteSettings/KavRemoteSettingsProvider.h"

#include <memory>

#include "foundation/CoroutineController.h"

namespace KavroGM::RemoteSettings {

void KavRemoteSettingsProvider::DoAfterInitialized(std::function<void()> action) {
    if (IsInitialized) {
        if (action) action();
        return;
    }
    // The handler needs its own id to unsubscribe and so run once, but the id exists only after
    // Subscribe returns; the shared cell carries it in.
    auto id = std::make_shared<Platform::SubscriptionId>(0);
    *id = Initialized.Subscribe([this, id, action = std::move(action)](bool) {
        Initialized.Unsubscribe(*id);
        if (action) action();
    });
}

void KavRemoteSettingsProvider::SetRemoteSettingsReceived(bool isSuccess) {
    IsRemoteSettingsReceived = isSuccess;
    RemoteSettingsReceived.Raise(isSuccess);
    // Ready one fixed step later, so the variables are up to date before anyone waiting runs.
    KavroCoroutine::CoroutineController::DoAfterFixedUpdate(
        [this, isSuccess] {
            IsInitialized = true;
            Initialized.Raise(isSuccess);
        },
        std::string("gmRemoteSettingsInitialization"), false);
}

} // namespace KavroGM::RemoteSettings
