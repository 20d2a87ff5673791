#pragma once
// Facts about the device and the application, and the two requests a phone answers through its
// OS (advertising identifier, opening a URL). On Linux:
//  - the device id is the first 128 bits of SHA-256("roofshot:" + /etc/machine-id) as 32 hex
//    digits, so it is stable but does not give the machine id away; without a machine id a
//    random id is made once and kept in "device-id" in the data directory;
//  - the platform is Other; tests can make it look like Android or iOS;
//  - the advertising identifier is the all-zero id, answered at once (inside the call); a
//    simulated phone answers its simulated id, but an iPhone only while the app's tracking is
//    authorised (TrackingAuthorizationStatus), as a real one does;
//  - OpenURL hands http(s) URLs to xdg-open as a single argument, no shell involved (in the
//    browser build: to window.open, a new tab).
// The Android bridge is the seam where the phone build plugs in its Java calls; Linux has none.
// The state here is the running engine's (a new engine starts from a plain desktop), guarded so
// that any thread may ask.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {

enum class RuntimePlatform { Other, Android, IPhonePlayer };

// The OS's answer to the app-tracking prompt for this app (iOS).
enum class TrackingAuthorization : int32_t { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

const char* ToString(RuntimePlatform platform); // "Other", "Android", "IPhonePlayer"

// What the service layer needs from the Android runtime.
class IAndroidBridge {
public:
    virtual ~IAndroidBridge() = default;
    // Settings.Secure string `name`: current activity -> getContentResolver() ->
    // static android.provider.Settings$Secure.getString(resolver, name). Absent when the call
    // fails or answers null.
    virtual std::optional<std::string> SecureSettingsString(const std::string& name) = 0;
};

class Device {
public:
    Device() = delete;

    static constexpr const char* ApplicationId = "com.roofshot.game";
    static constexpr const char* ZeroAdvertisingId = "00000000-0000-0000-0000-000000000000";

    static std::string UniqueIdentifier();
    // The DMI product name, else "Linux PC".
    static std::string Model();
    // "Linux 6.1 Debian GNU/Linux 12": kernel name and major.minor, then the distribution.
    static std::string OperatingSystem();
    // English name of the language of LC_ALL, else LC_MESSAGES, else LANG; "Unknown" for a
    // language the table does not know.
    static std::string SystemLanguage();
    static std::string ApplicationVersion();
    static std::string ApplicationIdentifier() { return ApplicationId; }

    static RuntimePlatform CurrentPlatform();
    // Makes CurrentPlatform answer `platform`; nullopt goes back to the real one.
    static void SimulatePlatform(std::optional<RuntimePlatform> platform);
    static std::optional<RuntimePlatform> SimulatedPlatform();

    // The app's tracking authorisation as the OS keeps it for the app: in the preferences store
    // under TrackingStatusKey, per installation (an unknown stored value reads NotDetermined).
    static constexpr const char* TrackingStatusKey = "attSystemAuthorizationStatus";
    static TrackingAuthorization TrackingAuthorizationStatus();
    static void SetTrackingAuthorizationStatus(TrackingAuthorization status);
    // How the simulated phone's tracking prompt answers (a headless run's --tracking-answer):
    // Restricted, Denied or Authorized; nullopt (or NotDetermined): nobody answers, the prompt
    // stays open.
    static void SimulateTrackingPromptAnswer(std::optional<TrackingAuthorization> answer);
    static std::optional<TrackingAuthorization> SimulatedTrackingPromptAnswer();

    // Calls back with (id, trackingEnabled, error) before returning: the zero id, tracking off,
    // no error; or the simulated id, tracking on, except on an iPhone whose tracking is not
    // authorised, which answers the zero id. False (and no call) for an empty callback.
    using AdvertisingIdCallback = std::function<void(const std::string& id, bool trackingEnabled, const std::string& error)>;
    static bool RequestAdvertisingIdentifier(const AdvertisingIdCallback& callback);
    // Makes the request answer `id`, as a phone that has one does; nullopt: the zero id again.
    static void SimulateAdvertisingIdentifier(std::optional<std::string> id);

    // Opens http:// and https:// URLs with the launcher; refuses anything else (and URLs with
    // control characters) with an engine-log error. True when the launcher reported success.
    static bool OpenURL(const std::string& url);
    static bool IsOpenableUrl(std::string_view url);
    // The launcher gets the URL as it is. Returns the previous launcher; an empty one restores
    // the default, LaunchWithXdgOpen (LaunchWithWindowOpen in the browser build).
    using UrlLauncher = std::function<bool(const std::string& url)>;
    static UrlLauncher SetUrlLauncher(UrlLauncher launcher);
    // Starts `xdg-open URL` detached (fork + execvp, found on PATH); true once it runs.
    static bool LaunchWithXdgOpen(const std::string& url);
#ifdef __EMSCRIPTEN__
    // window.open(url, "_blank") from the page; the new tab gets no handle back to the game's
    // page. False when the browser blocked it (a pop-up blocker wants a recent tap).
    static bool LaunchWithWindowOpen(const std::string& url);
#endif

    static void SetAndroidBridge(std::shared_ptr<IAndroidBridge> bridge);
    static std::shared_ptr<IAndroidBridge> AndroidBridge();

    // Where the fallback device id is kept; empty (the start value) means DefaultDataDirectory().
    static void SetDataDirectory(std::filesystem::path directory);
    static std::filesystem::path DataDirectory(); // as set, possibly empty
    // The machine id file, /etc/machine-id unless a test points elsewhere; empty restores it.
    static void SetMachineIdFile(std::filesystem::path file);
    static std::filesystem::path MachineIdFile();

    // The pieces above without the system reads, for tests and tools.
    static std::string DeviceIdFromMachineId(std::string_view machineId);
    static std::string LanguageNameFromLocale(std::string_view locale);
    static std::string ModelFromProductName(std::string_view productName);
    static std::string DescribeOperatingSystem(std::string_view kernelName, std::string_view kernelRelease,
                                               std::string_view osReleaseText);
};

} // namespace Platform
