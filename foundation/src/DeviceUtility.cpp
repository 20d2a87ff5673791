/*
 * Answers questions about the device by forwarding to the platform layer. The unique id needs
 * Android, an installed bridge and a stored android_id, checked in that order; when one is
 * lacking, an error is logged and the caller gets an empty string, so callers must handle an empty
 * id.
 */
#include "foundation/DeviceUtility.h"

#include <utility>

#include "platform/core/EngineLog.h"
#include "platform/os/Device.h"

namespace KavroUtils {

std::string DeviceUtility::GetDeviceOs() { return Platform::Device::OperatingSystem(); }

std::string DeviceUtility::GetDeviceModel() { return Platform::Device::Model(); }

std::string DeviceUtility::GetDeviceUniqueId() {
    if (Platform::Device::CurrentPlatform() != Platform::RuntimePlatform::Android) {
        Platform::EngineLog::Error("DeviceUtility.GetDeviceUniqueId: the device id is only available on Android");
        return "";
    }
    const auto bridge = Platform::Device::AndroidBridge();
    if (!bridge) {
        Platform::EngineLog::Error("DeviceUtility.GetDeviceUniqueId: no Android bridge is installed");
        return "";
    }
    auto id = bridge->SecureSettingsString("android_id");
    if (!id) {
        Platform::EngineLog::Error("DeviceUtility.GetDeviceUniqueId: Settings.Secure has no android_id");
        return "";
    }
    return std::move(*id);
}

} // namespace KavroUtils
