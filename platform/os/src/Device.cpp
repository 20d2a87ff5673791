/*
 * Answers questions about the machine the engine runs on (a stable id, model, operating system,
 * language, platform, tracking and advertising state) and opens web URLs outside the program. Most
 * answers come in two steps: a method reads the raw text from a system file, uname or the
 * environment, and a second one that touches no system state turns that text into the answer, so
 * the parsing can be run on any input. Settings, simulated values and the cached id live in one
 * State per engine, behind one mutex that is not recursive: code holding it must not call a Device
 * method that locks it again. The tracking status is the exception; it goes through Preferences
 * and so outlives the engine.
 */
#include "platform/os/Device.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "platform/os/Preferences.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>

// Returns 0 when the browser gives back no window, which LaunchWithWindowOpen reports as a
// failure. Clearing opener keeps the new page from reaching back into the game's page.
EM_JS(int, roofshot_window_open, (const char* url), {
    var opened = window.open(UTF8ToString(url), "_blank");
    if (!opened) return 0;
    opened.opener = null;
    return 1;
});
#endif

#ifndef ROOFSHOT_VERSION
// Used when the build does not define the version; ApplicationVersion returns this text as it
// stands.
#define ROOFSHOT_VERSION "0.0.0"
#endif

namespace Platform {

namespace {

// ---- SHA-256 (FIPS 180-4); only the device id uses it, so it stays private here ----

class Sha256 {
public:
    // Takes the message in pieces of any size: bytes gather in _block, and a full block is
    // compressed at once, so _blockSize is below 64 whenever this returns. Finish relies on that
    // to have room for its first padding byte.
    void Update(std::string_view data) {
        for (const char c : data) {
            _block[_blockSize++] = static_cast<uint8_t>(c);
            if (_blockSize == 64) {
                Compress();
                _blockSize = 0;
            }
        }
        _length += data.size();
    }

    std::array<uint8_t, 32> Finish() {
        // The length is fixed before padding, because the padding bytes do not count as message.
        const uint64_t bits = _length * 8;
        _block[_blockSize++] = 0x80;
        // The last 8 bytes of the final block hold the length, so the padding must stop at 56. A
        // 55-byte message fits: 55 + 1 = 56. A 56-byte one makes 57, so this block is filled with
        // zeros and compressed, and the length goes into another block.
        if (_blockSize > 56) {
            while (_blockSize < 64) _block[_blockSize++] = 0;
            Compress();
            _blockSize = 0;
        }
        while (_blockSize < 56) _block[_blockSize++] = 0;
        // Most significant byte first, as SHA-256 demands; this fills the block to exactly 64
        // bytes.
        for (int i = 7; i >= 0; --i) _block[_blockSize++] = static_cast<uint8_t>(bits >> (i * 8));
        Compress();
        std::array<uint8_t, 32> digest{};
        for (size_t i = 0; i < 8; ++i)
            for (size_t j = 0; j < 4; ++j) digest[i * 4 + j] = static_cast<uint8_t>(_state[i] >> (24 - 8 * j));
        return digest;
    }

private:
    // n must lie between 1 and 31: with 0 the left shift would be by 32, which is undefined for a
    // 32-bit value.
    static uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

    void Compress() {
        static constexpr uint32_t k[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
            0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
            0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
            0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
            0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
            0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
            0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
        uint32_t w[64];
        // The block is read as big-endian words byte by byte, so the digest is the same whatever
        // the byte order of the processor.
        for (size_t i = 0; i < 16; ++i)
            w[i] = static_cast<uint32_t>(_block[i * 4]) << 24 | static_cast<uint32_t>(_block[i * 4 + 1]) << 16 |
                   static_cast<uint32_t>(_block[i * 4 + 2]) << 8 | static_cast<uint32_t>(_block[i * 4 + 3]);
        for (size_t i = 16; i < 64; ++i) {
            const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = _state[0], b = _state[1], c = _state[2], d = _state[3];
        uint32_t e = _state[4], f = _state[5], g = _state[6], h = _state[7];
        for (size_t i = 0; i < 64; ++i) {
            // The sums here and below are meant to wrap modulo 2^32, which unsigned arithmetic
            // guarantees; signed types would break the hash.
            const uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        _state[0] += a;
        _state[1] += b;
        _state[2] += c;
        _state[3] += d;
        _state[4] += e;
        _state[5] += f;
        _state[6] += g;
        _state[7] += h;
    }

    // Finish leaves the padding mixed into this state and does not reset it, so one object serves
    // one message.
    uint32_t _state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    uint8_t _block[64] = {};
    size_t _blockSize = 0;
    uint64_t _length = 0;
};

// ---- text helpers ----

std::string_view Trim(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Changes ASCII letters and nothing else, whatever the process's locale is; the bytes of UTF-8
// characters pass through unchanged.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Two digits a byte, high half first: 0x0A becomes "0a". 16 bytes therefore give the 32 characters
// that IsDeviceIdText expects.
std::string Hex(const uint8_t* bytes, size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xF];
    }
    return out;
}

// Upper-case digits are refused, so StoredDeviceId lowers the text before it asks.
bool IsDeviceIdText(std::string_view text) {
    if (text.size() != 32) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Small system files only (machine id, DMI strings, os-release); anything longer is cut.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, size_t maxBytes = 64 * 1024) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(maxBytes, '\0');
    // A file shorter than maxBytes makes this read fail by the stream's rules, yet gcount still
    // tells how much arrived, so the stream state is not tested. An empty file gives an empty
    // string; one that cannot be opened gives nullopt.
    in.read(text.data(), static_cast<std::streamsize>(maxBytes));
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

// Control characters would garble a log line.
std::string Printable(std::string_view text) {
    std::string out(text);
    // The cast matters where char is signed: without it the bytes of UTF-8 characters would be
    // negative, count as below 0x20 and turn into question marks.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

std::string RandomDeviceId() {
    // Both ways below fill the same 16 bytes, four at a time from the random device or eight at a
    // time from the generator. If the device throws half-way, the fallback overwrites what was
    // already there.
    std::array<uint8_t, 16> bytes{};
    try {
        std::random_device device;
        for (size_t i = 0; i < bytes.size(); i += 4) {
            const uint32_t word = device();
            for (size_t j = 0; j < 4; ++j) bytes[i + j] = static_cast<uint8_t>(word >> (8 * j));
        }
    } catch (const std::exception&) {
        // No entropy source: a clock-seeded generator still gives a practically unique id.
        std::mt19937_64 generator(static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()) ^
                                  static_cast<uint64_t>(::getpid()));
        for (size_t i = 0; i < bytes.size(); i += 8) {
            const uint64_t word = generator();
            for (size_t j = 0; j < 8; ++j) bytes[i + j] = static_cast<uint8_t>(word >> (8 * j));
        }
    }
    return Hex(bytes.data(), bytes.size());
}

// The id kept in the data directory, made on first use. If it cannot be written it still
// serves this process, and the log says it will change.
std::string StoredDeviceId(const std::filesystem::path& directory) {
    const auto file = directory / "device-id";
    if (auto text = ReadSmallFile(file, 256)) {
        // Trimming takes off the newline that is written after the id below, and lowering accepts
        // a file whose digits are in upper case.
        const std::string id = Lower(Trim(*text));
        if (IsDeviceIdText(id)) return id;
        EngineLog::Warning("Device: replacing the unreadable device id in " + file.string());
    }
    const std::string id = RandomDeviceId();
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    // The id is written beside its final place and then renamed over it, so a process killed
    // during the write leaves no half-written id under the real name. Both names are in one
    // directory, because a rename does not work across file systems.
    const auto temporary = directory / "device-id.tmp";
    {
        // The inner block closes the stream before the rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << id << '\n';
        // Buffered output can fail as late as the flush, so the stream is tested after it. A
        // directory that could not be created shows up here too, as a stream that never opened.
        out.flush();
        if (!out) error = std::make_error_code(std::errc::io_error);
    }
    if (!error) std::filesystem::rename(temporary, file, error);
    if (error) {
        // This call overwrites error, so the failure must have been tested before it.
        std::filesystem::remove(temporary, error);
        EngineLog::Error("Device: cannot keep the device id in " + file.string() +
                         "; it will be different on the next start");
    }
    return id;
}

struct LanguageEntry {
    const char* code;
    const char* name;
};

// Searched from the top by exact lower-case code. Several codes may share one name, such as the
// older "iw" and "in" next to "he" and "id".
constexpr LanguageEntry kLanguages[] = {
    {"af", "Afrikaans"},  {"ar", "Arabic"},     {"eu", "Basque"},     {"be", "Belarusian"}, {"bg", "Bulgarian"},
    {"ca", "Catalan"},    {"zh", "Chinese"},    {"cs", "Czech"},      {"da", "Danish"},     {"nl", "Dutch"},
    {"en", "English"},    {"et", "Estonian"},   {"fo", "Faroese"},    {"fi", "Finnish"},    {"fr", "French"},
    {"de", "German"},     {"el", "Greek"},      {"he", "Hebrew"},     {"iw", "Hebrew"},     {"hu", "Hungarian"},
    {"is", "Icelandic"},  {"id", "Indonesian"}, {"in", "Indonesian"}, {"it", "Italian"},    {"ja", "Japanese"},
    {"ko", "Korean"},     {"lv", "Latvian"},    {"lt", "Lithuanian"}, {"nb", "Norwegian"},  {"nn", "Norwegian"},
    {"no", "Norwegian"},  {"pl", "Polish"},     {"pt", "Portuguese"}, {"ro", "Romanian"},   {"ru", "Russian"},
    {"sr", "SerboCroatian"}, {"hr", "SerboCroatian"}, {"bs", "SerboCroatian"}, {"sh", "SerboCroatian"},
    {"sk", "Slovak"},     {"sl", "Slovenian"},  {"es", "Spanish"},    {"sv", "Swedish"},    {"th", "Thai"},
    {"tr", "Turkish"},    {"uk", "Ukrainian"},  {"vi", "Vietnamese"}, {"hi", "Hindi"},
};

// os-release: KEY=value lines, values optionally quoted with shell-style backslash escapes.
std::optional<std::string> OsReleaseField(std::string_view text, std::string_view key) {
    // Each turn cuts one line off the front of text before it looks at it, so the continue below
    // cannot loop for ever. The last line needs no newline.
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // The key must be followed directly by '=': asked for "NAME", this skips both
        // "PRETTY_NAME=..." and a longer key that begins with NAME. The size test comes first
        // because it makes the index valid.
        if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=') continue;
        std::string_view raw = line.substr(key.size() + 1);
        if (raw.empty() || (raw.front() != '"' && raw.front() != '\'')) return std::string(Trim(raw));
        const char quote = raw.front();
        std::string value;
        // Within double quotes a backslash is dropped and the character after it is taken as it
        // is, even a quote: "a\"b" reads as a"b. Within single quotes a backslash is ordinary
        // text. A value without its closing quote runs to the end of the line.
        for (size_t i = 1; i < raw.size() && raw[i] != quote; ++i) {
            if (raw[i] == '\\' && quote == '"' && i + 1 < raw.size()) ++i;
            value += raw[i];
        }
        return value;
    }
    return std::nullopt;
}

// ---- the state of this run of the engine ----

constexpr const char* kDefaultMachineIdFile = "/etc/machine-id";

// The mutex guards the fields below it. The methods copy values out under the lock and do not hand
// out references, so a later change cannot reach what a caller already holds.
struct State {
    std::mutex mutex;
    std::optional<RuntimePlatform> simulated;
    std::optional<std::string> advertisingId;
    std::optional<TrackingAuthorization> trackingPromptAnswer;
    std::shared_ptr<IAndroidBridge> bridge;
    Device::UrlLauncher launcher;
    std::filesystem::path dataDirectory;
    std::filesystem::path machineIdFile = kDefaultMachineIdFile;
    // Whatever changes the data directory or the machine id file must also reset this, or the id
    // of the old place would go on being returned.
    std::optional<std::string> deviceId; // computed once per data directory / machine id file
};

// Set up before the engine starts (the program's options), it is the engine's from then on, and
// a new engine starts from the defaults.
State& Shared() { return Service<State>(); }

} // namespace

// The switch has no default, so a compiler can warn about an enumerator added without a name; the
// last return covers values outside the enumeration.
const char* ToString(RuntimePlatform platform) {
    switch (platform) {
    case RuntimePlatform::Other: return "Other";
    case RuntimePlatform::Android: return "Android";
    case RuntimePlatform::IPhonePlayer: return "IPhonePlayer";
    }
    return "Other";
}

// The prefix makes the result differ from a plain hash of the machine id. The prefix, the trimming
// and the cut to the first 16 of 32 digest bytes all shape the id: changing one gives every
// existing device a new id.
std::string Device::DeviceIdFromMachineId(std::string_view machineId) {
    Sha256 hash;
    hash.Update("roofshot:");
    hash.Update(Trim(machineId));
    const auto digest = hash.Finish();
    return Hex(digest.data(), 16);
}

std::string Device::UniqueIdentifier() {
    auto& state = Shared();
    // The lock is held across the file work, so two callers cannot each make up a random id.
    // Nothing called from here may lock the state again.
    std::lock_guard lock(state.mutex);
    if (state.deviceId) return *state.deviceId;
    const auto machineId = ReadSmallFile(state.machineIdFile, 1024);
    // systemd writes "uninitialized" until the first boot has finished.
    if (machineId && !Trim(*machineId).empty() && Trim(*machineId) != "uninitialized") {
        // The machine id comes first since it needs nothing to be written; the stored random id
        // serves when it is missing, blank or not ready.
        state.deviceId = DeviceIdFromMachineId(*machineId);
    } else {
        state.deviceId = StoredDeviceId(state.dataDirectory.empty() ? DefaultDataDirectory() : state.dataDirectory);
    }
    return *state.deviceId;
}

std::string Device::ModelFromProductName(std::string_view productName) {
    const std::string_view name = Trim(productName);
    // Board makers leave these in the DMI table when they had nothing to say.
    static constexpr const char* kPlaceholders[] = {"",     "to be filled by o.e.m.", "system product name",
                                                    "default string", "not applicable", "none", "o.e.m.", "unknown"};
    // The placeholders are in lower case, so the name is lowered for the comparison alone: "To Be
    // Filled By O.E.M." gives "Linux PC", while a real name keeps its capitals. The empty entry
    // catches a missing or blank file.
    const std::string lower = Lower(name);
    for (const char* placeholder : kPlaceholders)
        if (lower == placeholder) return "Linux PC";
    return Printable(name);
}

std::string Device::Model() {
    const auto name = ReadSmallFile("/sys/devices/virtual/dmi/id/product_name", 256);
    return ModelFromProductName(name ? *name : std::string_view{});
}

std::string Device::DescribeOperatingSystem(std::string_view kernelName, std::string_view kernelRelease,
                                            std::string_view osReleaseText) {
    std::string out(Trim(kernelName).empty() ? std::string_view("Linux") : Trim(kernelName));

    // "6.1.0-13-amd64" -> "6.1"
    const std::string_view release = Trim(kernelRelease);
    // Stops on the second dot or on the first character that is neither digit nor dot. For
    // "6.1.0-13-amd64" end stays at 3, on the second dot, which leaves "6.1"; "6-rc1" leaves "6".
    size_t end = 0;
    int dots = 0;
    while (end < release.size() && ((release[end] >= '0' && release[end] <= '9') || release[end] == '.')) {
        if (release[end] == '.' && ++dots == 2) break;
        ++end;
    }
    std::string_view version = release.substr(0, end);
    // A release such as "6.-test" stops right after its first dot, which is taken off here.
    if (!version.empty() && version.back() == '.') version.remove_suffix(1);
    // A release that does not begin with a number is shown whole.
    if (version.empty()) version = release;
    if (!version.empty()) out += " " + std::string(version);

    // With kernel "Linux", release "6.1.0", NAME "Debian GNU/Linux" and VERSION_ID "12" the result
    // is "Linux 6.1 Debian GNU/Linux 12". PRETTY_NAME is asked for when NAME is missing or empty,
    // and gets no version added.
    auto distribution = OsReleaseField(osReleaseText, "NAME");
    if (distribution && !distribution->empty()) {
        if (auto id = OsReleaseField(osReleaseText, "VERSION_ID"); id && !id->empty()) *distribution += " " + *id;
    } else {
        distribution = OsReleaseField(osReleaseText, "PRETTY_NAME");
    }
    if (distribution && !distribution->empty()) out += " " + *distribution;
    return Printable(out);
}

std::string Device::OperatingSystem() {
    utsname names{};
    // These values stand if uname fails; the empty release then simply drops out of the
    // description.
    std::string kernelName = "Linux";
    std::string kernelRelease;
    if (::uname(&names) == 0) {
        kernelName = names.sysname;
        kernelRelease = names.release;
    }
    auto osRelease = ReadSmallFile("/etc/os-release");
    // The second path is tried when the first file cannot be opened, not when it lacks a field.
    if (!osRelease) osRelease = ReadSmallFile("/usr/lib/os-release");
    return DescribeOperatingSystem(kernelName, kernelRelease, osRelease ? *osRelease : std::string_view{});
}

std::string Device::LanguageNameFromLocale(std::string_view locale) {
    locale = Trim(locale);
    // No locale at all is the C locale.
    if (locale.empty()) return "English";
    // The language ends at the first separator: "de_DE.UTF-8" gives "de". Without a separator the
    // whole text is the language.
    const size_t languageEnd = locale.find_first_of("_-.@");
    const std::string language = Lower(locale.substr(0, languageEnd));
    if (language == "c" || language == "posix") return "English";

    // Chinese is settled before the table because its script depends on the region: "zh_TW.UTF-8"
    // has region "tw" and gives "ChineseTraditional", "zh-Hans" gives "ChineseSimplified".
    if (language == "zh") {
        std::string region;
        // A region counts only if it follows the language directly; "zh.UTF-8" has an encoding
        // there instead and gives plain "Chinese".
        if (languageEnd != std::string_view::npos && (locale[languageEnd] == '_' || locale[languageEnd] == '-')) {
            const std::string_view rest = locale.substr(languageEnd + 1);
            region = Lower(rest.substr(0, rest.find_first_of(".@")));
        }
        if (region == "cn" || region == "sg" || region == "hans") return "ChineseSimplified";
        if (region == "tw" || region == "hk" || region == "mo" || region == "hant") return "ChineseTraditional";
        return "Chinese";
    }
    for (const auto& entry : kLanguages)
        if (language == entry.code) return entry.name;
    return "Unknown";
}

std::string Device::SystemLanguage() {
    // POSIX precedence for message language; an empty variable counts as unset.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // The first variable that is not empty decides, even if its language turns out to be
        // "Unknown"; later ones are then not looked at.
        const char* value = std::getenv(variable);
        if (value && *value) return LanguageNameFromLocale(value);
    }
    return LanguageNameFromLocale("");
}

std::string Device::ApplicationVersion() { return ROOFSHOT_VERSION; }

RuntimePlatform Device::CurrentPlatform() {
    auto& state = Shared();
    std::lock_guard lock(state.mutex);
    // A simulated platform wins over the one the program was built for, until SimulatePlatform is
    // given nullopt.
    if (state.simulated) return *state.simulated;
#if defined(__ANDROID__)
    return RuntimePlatform::Android;
#else
    return RuntimePlatform::Other;
#endif
}

void Device::SimulatePlatform(std::optional<RuntimePlatform> platform) {
    auto& state = Shared();
    std::lock_guard lock(state.mutex);
    state.simulated = platform;
}

std::optional<RuntimePlatform> Device::SimulatedPlatform() {
    auto& state = Shared();
    std::lock_guard lock(state.mutex);
    return state.simulated;
}

TrackingAuthorization Device::TrackingAuthorizationStatus() {
    const int32_t stored = Preferences::GetInt(TrackingStatusKey, 0);
    // The stored number is matched case by case, not cast, so a value that names no status reads
    // as NotDetermined and cannot become an invalid enumerator.
    switch (stored) {
    case static_cast<int32_t>(TrackingAuthorization::Restricted): return TrackingAuthorization::Restricted;
    case static_cast<int32_t>(TrackingAuthorization::Denied): return TrackingAuthorization::Denied;
    case static_cast<int32_t>(TrackingAuthorization::Authorized): return TrackingAuthorization::Authorized;
    default: return TrackingAuthorization::NotDetermined;
    }
}

void Device::SetTrackingAuthorizationStatus(TrackingAuthorization status) {
    Preferences::SetInt(TrackingStatusKey, static_cast<int32_t>(status));
}

void Device::SimulateTrackingPromptAnswer(std::optional<TrackingAuthorization> answer) {
    // Turned into nullopt, so a reader of the simulated answer never finds NotDetermined in it.
    // Comparing an empty optional here is fine: it equals no value.
    if (answer == TrackingAuthorization::NotDetermined) answer.reset(); // not an answer
    auto& state = Shared();
    std::lock_guard lock(state.mutex);
    state.trackingPromptAnswer = answer;
}

std::optional<TrackingAuthorization> Device::SimulatedTrackingPromptAnswer() {
    auto& state = Shared();
    std::lock_guard lock(state.mutex);
    return state.trackingPromptAnswer;
}

// The callback runs before this returns, exactly once, and without the lock held. False means that
// there was no callback to call.
bool Device::RequestAdvertisingIdentifier(const AdvertisingIdCallback& callback) {
    if (!callback) return false;
    std::optional<std::string> simulated;
    {
        // The inner block releases the lock before CurrentPlatform below, which takes the same
        // mutex and would otherwise block for ever.
        auto& state = Shared();
        std::lock_guard lock(state.mutex);
        simulated = state.advertisingId;
    }
    // An iPhone gives an app its advertising id only while the app may track.
    if (simulated && CurrentPlatform() == RuntimePlatform::IPhonePlayer &&
        TrackingAuthorizationStatus() != TrackingAuthorization::Authorized)
        simulated.reset();
    if (simulated) callback(*simulated, true, "");
    else callback(ZeroAdvertisingId, false, "");
    return true;
}

void Device::SimulateAdvertisingIdentifier(std::optional<std::string> id) {
    auto& state = Shared();
    std::lock_guard lock(state.mutex);
    state.advertisingId = std::move(id);
}

bool Device::IsOpenableUrl(std::string_view url) {
    const std::string lower = Lower(url.substr(0, 8));
    size_t schemeLength = 0;
    if (lower.rfind("https://", 0) == 0) schemeLength = 8;
    else if (lower.rfind("http://", 0) == 0) schemeLength = 7;
    if (schemeLength == 0 || url.size() == schemeLength) return false;
    for (const char c : url)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

bool Device::OpenURL(const std::string& url) {
    if (!IsOpenableUrl(url)) {
        // A refused URL may hold control characters, so it goes through Printable before it
        // reaches the log.
        EngineLog::Error("Device.OpenURL: refusing \"" + Printable(url) + "\"; only http:// and https:// URLs are opened");
        return false;
    }
    UrlLauncher launcher;
    {
        auto& state = Shared();
        std::lock_guard lock(state.mutex);
        launcher = state.launcher;
    }
    // Called outside the lock: a launcher may ask the device for other facts.
#ifdef __EMSCRIPTEN__
    return launcher ? launcher(url) : LaunchWithWindowOpen(url);
#else
    return launcher ? launcher(url) : LaunchWithXdgOpen(url);
#endif
}

// Returns the launcher that was in place, so a caller can put it back afterwards. An empty
// launcher brings back the platform's own way of opening.
Device::UrlLauncher Device::SetUrlLauncher(UrlLauncher launcher) {
    auto& state = Shared();
    std::lock_guard lock(state.mutex);
    return std::exchange(state.launcher, std::move(launcher));
}

#ifdef __EMSCRIPTEN__
bool Device::LaunchWithWindowOpen(const std::string& url) {
    if (roofshot_window_open(url.c_str())) return true;
    EngineLog::Error("Device.OpenURL: the browser did not open a new tab (pop-up blocked)");
    return false;
}
#endif

// Starts xdg-open in a grandchild and learns through a pipe whether the exec worked. True means
// that the program started, not that a page was shown.
bool Device::LaunchWithXdgOpen(const std::string& url) {
    // Built before fork: the child may only make async-signal-safe calls.
    std::string program = "xdg-open";
    std::string argument = url;
    // execvp wants writable pointers; they point into the two strings above, which live until the
    // function ends. The URL is a single argument and no shell takes it apart.
    char* argv[] = {program.data(), argument.data(), nullptr};

    // The grandchild reports a failed exec through the pipe; a successful exec closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        EngineLog::Error(std::string("Device.OpenURL: cannot start xdg-open: ") + std::strerror(errno));
        return false;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        // Saved first, because the close calls may change errno.
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        EngineLog::Error(std::string("Device.OpenURL: cannot start xdg-open: ") + std::strerror(error));
        return false;
    }
    if (child == 0) {
        // Double fork so the browser outlives nothing of ours and leaves no zombie behind.
        ::close(report[0]);
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::setsid();
            if (const int null = ::open("/dev/null", O_RDONLY); null >= 0) {
                ::dup2(null, STDIN_FILENO);
                // If standard input was closed, open itself returns descriptor 0; closing it then
                // would undo the redirection.
                if (null != STDIN_FILENO) ::close(null);
            }
            ::execvp(argv[0], argv);
            // Reached only when execvp failed, since a successful one does not return. The number
            // goes to the parent as raw bytes, and _exit leaves without running the parent's exit
            // handlers or flushing its copied buffers.
            const int error = errno;
            [[maybe_unused]] const auto written = ::write(report[1], &error, sizeof error);
            ::_exit(127);
        }
        // A failed second fork is reported through the same pipe, so the parent handles it just
        // like a failed exec.
        if (grandchild < 0) {
            const int error = errno;
            [[maybe_unused]] const auto written = ::write(report[1], &error, sizeof error);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    // The parent's own write end must be closed by now, or the read below would never see the end
    // of the pipe. The wait is short: the child exits right after its fork, and the grandchild
    // passes to the system to reap.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got = 0;
    // Blocks until the grandchild's exec has succeeded or failed. A signal may interrupt the read,
    // which is then simply repeated.
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    // Bytes in the pipe are the errno of the failure, such as ENOENT when xdg-open is not on the
    // PATH. Zero bytes mean that the write end closed without a report: the exec went through.
    if (got > 0) {
        EngineLog::Error(std::string("Device.OpenURL: cannot start xdg-open: ") + std::strerror(error));
        return false;
    }
    return true;
}

void Device::SetAndroidBridge(std::shared_ptr<IAndroidBridge> bridge) {
    auto& state = Shared();
    std::lock_guard lock(state.mutex);
    state.bridge = std::move(bridge);
}

// The caller gets its own shared pointer, so the bridge stays alive in its hands even if
// SetAndroidBridge replaces it meanwhile.
std::shared_ptr<IAndroidBridge> Device::AndroidBridge() {
    auto& state = Shared();
    std::lock_guard lock(state.mutex);
    return state.bridge;
}

void Device::SetDataDirectory(std::filesystem::path directory) {
    auto& state = Shared();
    std::lock_guard lock(state.mutex);
    state.dataDirectory = std::move(directory);
    // The next UniqueIdentifier works the id out again. With a usable machine id it comes out the
    // same, as the directory matters only for the stored id.
    state.deviceId.reset();
}

std::filesystem::path Device::DataDirectory() {
    auto& state = Shared();
    std::lock_guard lock(state.mutex);
    // Empty when none was set; the fallback to DefaultDataDirectory happens in UniqueIdentifier
    // and does not show here.
    return state.dataDirectory;
}

void Device::SetMachineIdFile(std::filesystem::path file) {
    auto& state = Shared();
    std::lock_guard lock(state.mutex);
    // An empty path restores the default file, so machineIdFile is never empty.
    state.machineIdFile = file.empty() ? std::filesystem::path(kDefaultMachineIdFile) : std::move(file);
    state.deviceId.reset();
}

std::filesystem::path Device::MachineIdFile() {
    auto& state = Shared();
    std::lock_guard lock(state.mutex);
    return state.machineIdFile;
}

} // namespace Platform
