#pragma once
// Device facts as the service layer reports them to its back end.
#include <string>

namespace KavroUtils {

class DeviceUtility {
public:
    DeviceUtility() = delete;

    static std::string GetDeviceOs();
    static std::string GetDeviceModel();
    // Android's secure "android_id" setting, read through the engine's Android bridge. Anywhere
    // else (or if the bridge cannot answer) the error is logged and the answer is "": callers
    // must not rely on getting an id.
    static std::string GetDeviceUniqueId();
};

} // namespace KavroUtils
