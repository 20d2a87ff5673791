/*
 * Turns command-line options, a JSON file and environment variables into the service client's
 * settings, starts the client's load-time parts with them and later gathers its state into JSON.
 * AddServiceOptions binds the options, so the command line must be parsed before
 * LoadServiceSettings and SimulatedRunContext read them. LoadServiceSettings lays the environment
 * over the file and has TrackerUrlProblem and HasTrackerPath judge only the URL that results.
 * ServiceRun passes the settings on to KavGmControllerBase; apart from one flag it holds no state,
 * so its methods read the client's static accessors and allow for null controllers.
 */
#include "ServiceSetup.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string_view>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "game/ui/CommonUiController.h"
#include "platform/os/Device.h"
#include "platform/os/Network.h"
#include "service_client/KavGm.h"
#include "service_client/KavGmPlayerProgress.h"
#include "service_client/KavGmReporting.h"
#include "service_client/FacebookSdk.h"
#include "service_client/KavFacebookController.h"
#include "service_client/KavGmIDFAController.h"
#include "service_client/KavGmRequestLog.h"

namespace Roofshot::App {

namespace {

// A variable that is set but empty counts as unset, so an empty ROOFSHOT_SECRET_KEY leaves the
// file's key in force instead of clearing it.
const char* Env(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// std::stoll throws for text without a number and for one beyond 64 bits; both end as nullopt. It
// also stops quietly at the first odd character, hence the length test: "12x" uses 2 of 3
// characters and is refused.
std::optional<int32_t> ParseGameId(const std::string& text) {
    size_t used = 0;
    try {
        const long long value = std::stoll(text, &used);
        if (used != text.size() || value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
            return std::nullopt;
        return static_cast<int32_t>(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Only `text` is lowered, so `prefix` must be given in lower case or it can never match its
// letters.
bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

bool IsHostChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_'; }

// An IPv6 address, perhaps with a zone after '%' ([fe80::1%eth0]).
bool IsBracketedHostChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '.' || c == '%'; }

} // namespace

// Returns at the first problem found. The order matters: each step relies on what the earlier ones
// have ruled out.
std::optional<std::string> TrackerUrlProblem(const std::string& url) {
    for (const char c : url) {
        const auto u = static_cast<unsigned char>(c);
        // The range leaves '!' (0x21) to '~' (0x7E); the unsigned copy keeps bytes from 0x80 up
        // from comparing as negative where char is signed.
        if (u <= 0x20 || u >= 0x7F) return std::string("it holds a blank, a line break or another character that is not printable ASCII");
    }
    size_t at = 0;
    if (StartsWithNoCase(url, "http://")) at = 7;
    else if (StartsWithNoCase(url, "https://")) at = 8;
    else return std::string("it must start with http:// or https://");
    // With '?' and '#' ruled out, the host and port can only end at the next '/' or at the end of
    // the text, which is what the search below assumes.
    if (url.find_first_of("?#", at) != std::string::npos)
        return std::string("it must not carry a query or a fragment: the request paths are appended to it");
    const size_t end = url.find('/', at);
    const std::string authority = url.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // Tested before the split at ':', or "user:pw@host" would be reported as a bad port. An '@'
    // later in the path is not looked at.
    if (authority.find('@') != std::string::npos) return std::string("it must not carry a user name or password");
    std::string host, port;
    bool hasPort = false;
    // An IPv6 address has colons of its own, so its port is looked for only after the bracket:
    // "[::1]:8080" gives host "::1" and port "8080".
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos) return std::string("its IPv6 host has no closing ]");
        host = authority.substr(1, close - 1);
        if (host.empty() || !std::all_of(host.begin(), host.end(), IsBracketedHostChar))
            return std::string("its IPv6 host is not one");
        const std::string rest = authority.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return std::string("its host is followed by something that is not a port");
        hasPort = !rest.empty();
        if (hasPort) port = rest.substr(1);
    } else {
        // Without a colon substr takes the whole authority. With two, as in "host:80:90", the port
        // becomes "80:90" and fails the digit test below.
        const size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        hasPort = colon != std::string::npos;
        if (hasPort) port = authority.substr(colon + 1);
        if (host.empty()) return std::string("it names no host");
        if (!std::all_of(host.begin(), host.end(), IsHostChar)) return std::string("its host has characters a host name cannot have");
    }
    if (hasPort) {
        // The limit of five digits keeps std::stoi from overflowing: the largest text it gets is
        // 99999. An empty port, as in "host:", is not digits either.
        const bool digits = !port.empty() && port.size() <= 5 &&
                            std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
        // 0 stands for text that is not a number, so one range test refuses that, port 0 and
        // anything above 65535.
        const int number = digits ? std::stoi(port) : 0;
        if (number < 1 || number > 65535) return std::string("its port must be a number from 1 to 65535");
    }
    return std::nullopt;
}

bool HasTrackerPath(const std::string& url) {
    const size_t scheme = url.find("://");
    const size_t start = scheme == std::string::npos ? std::string::npos : url.find('/', scheme + 3);
    if (start == std::string::npos) return false;
    std::string_view path = std::string_view(url).substr(start);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    constexpr std::string_view suffix = "/tracker";
    return path.size() >= suffix.size() && path.substr(path.size() - suffix.size()) == suffix;
}

// CLI11 keeps references to the fields of `options`, so that object must stay in place until the
// parse is done. An option that is not given leaves its field empty, which the readers take as no
// choice.
void AddServiceOptions(CLI::App& app, ServiceOptions& options) {
    app.add_option("--config", options.configFile,
                   "Service settings: a JSON object with tracker_url, game_id and secret_key (environment "
                   "ROOFSHOT_TRACKER_URL, ROOFSHOT_GAME_ID, ROOFSHOT_SECRET_KEY override)")
        ->check(CLI::ExistingFile);
    app.add_option("--network", options.network, "Override the OS's network reachability: online or offline")
        ->check(CLI::IsMember({"online", "offline"}));
    app.add_option("--simulate-platform", options.simulatePlatform, "Run the phone-only paths of ios or android")
        ->check(CLI::IsMember({"ios", "android"}));
    app.add_option("--advertising-id", options.advertisingId, "The advertising id the simulated phone answers")
        ->check(CLI::Validator(
            [](std::string& id) {
                // Refusing an empty id keeps the empty string free to mean that none was given, as
                // SimulatedRunContext takes it. The length counts bytes, not characters.
                if (id.empty() || id.size() > 100) return std::string("expected 1 to 100 characters");
                // Blanks and control characters are refused; bytes from 0x80 up pass, so UTF-8
                // text is accepted.
                for (const char c : id)
                    if (static_cast<unsigned char>(c) < 0x21 || c == 0x7F) return std::string("expected printable characters");
                return std::string();
            },
            "ID"));
    app.add_option("--tracking-answer", options.trackingAnswer,
                   "How the simulated iOS tracking prompt is answered: allow or deny (default: nobody answers)")
        ->check(CLI::IsMember({"allow", "deny"}));
}

// A wrong kind of value in the file fails the load even when the environment would replace it.
// `error` and `warning` are only written when there is something to say, never cleared, so the
// caller should pass them in empty. Without a file or variables the default settings are returned.
std::optional<KavroGM::KavGmDeploymentSettings> LoadServiceSettings(const ServiceOptions& options, std::string& error,
                                                                    std::string& warning) {
    KavroGM::KavGmDeploymentSettings settings;
    std::string urlSource; // where the tracker URL came from, for the messages
    if (!options.configFile.empty()) {
        const std::string name = options.configFile.string();
        std::ifstream in(options.configFile);
        if (!in) {
            error = "cannot read the service settings " + name;
            return std::nullopt;
        }
        std::stringstream text;
        // An empty file leaves the text empty, which then fails as not being JSON.
        text << in.rdbuf();
        // The parser's own message may quote the text around the error (the secret key, say).
        const nlohmann::json config = nlohmann::json::parse(text.str(), nullptr, false);
        // With exceptions switched off, a syntax error shows as a discarded value. An array or a
        // bare number parses well but has no keys to look up, so it is refused here too.
        if (config.is_discarded() || !config.is_object()) {
            error = "the service settings " + name + " are not a JSON object";
            return std::nullopt;
        }
        // A null value counts as an absent key, here and for the two keys below; other keys are
        // ignored.
        if (const auto it = config.find("tracker_url"); it != config.end() && !it->is_null()) {
            if (!it->is_string()) {
                error = name + ": \"tracker_url\" must be a string";
                return std::nullopt;
            }
            settings.trackerUrl = it->get<std::string>();
            urlSource = name + ": \"tracker_url\"";
        }
        if (const auto it = config.find("game_id"); it != config.end() && !it->is_null()) {
            // The kind is tested first because get throws on a string; 7.0 is refused as well,
            // being a floating-point number. Reading 64 bits lets 2147483648 be refused before the
            // cast narrows it.
            if (!it->is_number_integer() || it->get<int64_t>() < std::numeric_limits<int32_t>::min() ||
                it->get<int64_t>() > std::numeric_limits<int32_t>::max()) {
                error = name + ": \"game_id\" must be a 32-bit integer";
                return std::nullopt;
            }
            settings.gameId = static_cast<int32_t>(it->get<int64_t>());
        }
        if (const auto it = config.find("secret_key"); it != config.end() && !it->is_null()) {
            if (!it->is_string()) {
                error = name + ": \"secret_key\" must be a string";
                return std::nullopt;
            }
            settings.secretKey = it->get<std::string>();
        }
    }
    // The source changes along with the URL, so that a message about it names the variable and not
    // the file.
    if (const char* url = Env("ROOFSHOT_TRACKER_URL")) {
        settings.trackerUrl = url;
        urlSource = "ROOFSHOT_TRACKER_URL";
    }
    if (const char* id = Env("ROOFSHOT_GAME_ID")) {
        // A bad id from the environment ends the load; it does not fall back to the file's id,
        // which has just been overwritten.
        settings.gameId = ParseGameId(id);
        if (!settings.gameId) {
            error = "ROOFSHOT_GAME_ID must be a 32-bit integer";
            return std::nullopt;
        }
    }
    if (const char* key = Env("ROOFSHOT_SECRET_KEY")) settings.secretKey = key;
    // No URL at all is accepted: ServiceRun then counts the tracker as not configured.
    if (!settings.trackerUrl.empty()) {
        // A URL libcurl or the browser cannot use would only show as a client that never sends.
        if (const auto problem = TrackerUrlProblem(settings.trackerUrl)) {
            error = urlSource + " is not a usable tracker URL: " + *problem;
            return std::nullopt;
        }
        // Only a warning: the settings are still returned with the URL unchanged.
        if (!HasTrackerPath(settings.trackerUrl))
            warning = "warning: the tracker URL of " + urlSource +
                      " does not end in /tracker, under which the tracker serves its requests; it is used as it is";
    }
    return settings;
}

// A setting of 0 is read as none applied yet, the same as having no live tuning object.
std::optional<AppliedQuality> CurrentQuality() {
    const KavroGM::KavGmLiveTune* liveTune = KavroGM::KavGm::LiveTune();
    if (!liveTune || liveTune->AppliedQualitySetting() == 0) return std::nullopt;
    AppliedQuality quality;
    quality.qualitySetting = liveTune->AppliedQualitySetting();
    quality.renderScale = KavroGM::KavGmControllerBase::ResolutionMultiplier(quality.qualitySetting);
    quality.targetFrameRate = liveTune->FrameRateLimit();
    quality.vsync = liveTune->VSync();
    return quality;
}

// Compares against the exact words that AddServiceOptions lets through. An empty or different text
// leaves the field of the RunContext at its default.
Platform::RunContext SimulatedRunContext(const ServiceOptions& options) {
    Platform::RunContext run;
    if (options.network == "online") run.network = Platform::NetworkReachability::ReachableViaLocalAreaNetwork;
    else if (options.network == "offline") run.network = Platform::NetworkReachability::NotReachable;
    if (options.simulatePlatform == "ios") run.simulatedPlatform = Platform::RuntimePlatform::IPhonePlayer;
    else if (options.simulatePlatform == "android") run.simulatedPlatform = Platform::RuntimePlatform::Android;
    if (!options.advertisingId.empty()) run.advertisingId = options.advertisingId;
    if (options.trackingAnswer == "allow") run.trackingAnswer = Platform::TrackingAuthorization::Authorized;
    else if (options.trackingAnswer == "deny") run.trackingAnswer = Platform::TrackingAuthorization::Denied;
    return run;
}

// The deployment goes in first, so it is already in place when the two Initialize calls run.
ServiceRun::ServiceRun(const KavroGM::KavGmDeploymentSettings& settings) {
    KavroGM::KavGmControllerBase::UseDeployment(settings);
    // Needs both a URL and a game id other than 0; a missing id is read as 0. The secret key has
    // no say in it.
    _trackerConfigured = !settings.trackerUrl.empty() && settings.gameId.value_or(0) != 0;

    // What a phone runs when the application loads, before the first scene.
    KavroFacebook::KavFacebookController::Initialize();
    Game::Scripts::Controllers::CommonUiController::Initialize();
}

ServiceRun::~ServiceRun() = default;

// Without a progress object nothing can be in flight, so the answer is false and a caller that
// loops on it stops.
bool ServiceRun::SendPendingProgress() {
    KavroGM::KavGmPlayerProgress* progress = KavroGM::KavGm::PlayerProgress();
    return progress && progress->SendPendingNow();
}

// Reads the client's state as it is at the call, changing nothing.
nlohmann::json ServiceRun::Report() const {
    using KavroGM::KavGm;
    nlohmann::json service = nlohmann::json::object();
    service["tracker_configured"] = _trackerConfigured;
    service["status"] = KavroGM::ToString(KavGm::Status());
    nlohmann::json sequence = nlohmann::json::array();
    for (const auto status : KavGm::StatusHistory()) sequence.push_back(KavroGM::ToString(status));
    service["status_sequence"] = sequence;
    service["initialized"] = KavGm::IsInitialized();
    // Asked of the controller base, while "initialized" above is KavGm's own answer; the two are
    // reported side by side.
    service["usable"] = KavroGM::KavGmControllerBase::IsInitialized();
    service["player_id"] = KavGm::PlayerId();
    nlohmann::json requests = nlohmann::json::object();
    for (const auto& [path, counts] : KavroGM::KavGmRequestLog::ByPath())
        requests[path] = {{"sent", counts.sent}, {"failed", counts.failed}, {"retried", counts.retried}};
    service["requests"] = requests;
    const auto* progress = KavGm::PlayerProgress();
    // 0 can mean nothing pending or no progress object; the session reports below follow the same
    // rule.
    service["progress_pending"] = progress ? progress->PendingRecordCount() : 0;
    const auto* reporting = KavGm::Reporting();
    service["session_reports_sent"] = reporting ? reporting->SessionReportsSent() : 0;
    service["tracking_status"] = KavroGM::ToString(KavroGM::KavGmIDFAController::AuthorizationStatus());
    nlohmann::json appEvents = nlohmann::json::array();
    for (const auto& event : KavroFacebook::FacebookSdk::Events()) appEvents.push_back(event.name);
    service["app_events"] = appEvents; // logged with the social SDK in this run
    const auto quality = CurrentQuality();
    // A default-made json is null, so the three quality keys are present even when no setting has
    // been applied.
    service["quality_setting"] = quality ? nlohmann::json(quality->qualitySetting) : nlohmann::json();
    // Rounded to four decimals, because a float widened to double shows its error: 0.7f would
    // print as 0.699999988 and comes out as 0.7.
    service["render_scale"] = quality ? nlohmann::json(std::round(quality->renderScale * 10000.0) / 10000.0) : nlohmann::json();
    service["target_frame_rate"] = quality ? nlohmann::json(quality->targetFrameRate) : nlohmann::json();
    // Unlike the quality values above, these two keys are left out altogether when there is no
    // live tuning object.
    if (const KavroGM::KavGmLiveTune* liveTune = KavGm::LiveTune()) {
        service["quality_source"] = KavroGM::ToString(liveTune->Source());
        service["tuning_completed"] = liveTune->IsTuningCompleted;
    }
    return service;
}

} // namespace Roofshot::App
