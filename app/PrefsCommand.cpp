/*
 * Runs one preferences command from its words: the command line is checked in full first, then the
 * database is opened, and only then is a key read or changed. For set, the value is parsed to its
 * type during the check and handed to the matching setter at the end, so a bad value returns 2
 * with the store untouched. Log lines the store raises are captured from just before it opens, and
 * an error among them makes the exit code 1.
 */
#include "PrefsCommand.h"

#include "platform/core/EngineLog.h"
#include "platform/os/Preferences.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <ostream>
#include <system_error>
#include "platform/core/NumberText.h"

namespace Roofshot::App {

namespace {

using Platform::PrefEntry;
using Platform::PrefsStore;
using Platform::PrefType;

constexpr const char* kUsage = "usage: roofshot prefs list [--json] | get KEY | set KEY TYPE VALUE | delete KEY | clear";

int UsageError(std::ostream& err, const std::string& message) {
    err << "roofshot prefs: " << message << "\n" << kUsage << "\n";
    return 2;
}

int RuntimeError(std::ostream& err, const std::string& message) {
    err << "roofshot prefs: " << message << "\n";
    return 1;
}

// A value from the command line, checked against its type.
struct Parsed {
    int64_t integer = 0;
    float real = 0.0f;
    bool flag = false;
};

// Int sets the range: 2147483648 is out of range as an int32_t but fits an int64_t. The result is
// widened to int64_t so that both types share one field of Parsed, and *out is left alone on
// failure.
template <typename Int>
std::optional<std::string> ParseInteger(const std::string& text, int64_t* out) {
    Int value{};
    const char* end = text.data() + text.size();
    // from_chars takes no leading space or plus sign and stops at the first character that does
    // not fit. For "12x" it reads 12 and leaves ptr at the x, which the comparison with end
    // refuses.
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec == std::errc::result_out_of_range) return "out of range";
    if (ec != std::errc() || ptr != end || text.empty()) return "not a whole number";
    *out = value;
    return std::nullopt;
}

// The reason the text is not a value of the type, or nothing when it is.
std::optional<std::string> ParseValue(PrefType type, const std::string& text, Parsed* out) {
    switch (type) {
    case PrefType::Int: return ParseInteger<int32_t>(text, &out->integer);
    case PrefType::Long: return ParseInteger<int64_t>(text, &out->integer);
    case PrefType::Float: {
        const char* end = text.data() + text.size();
        auto [ptr, ec] = Platform::FloatFromChars(text.data(), end, out->real);
        if (ec == std::errc::result_out_of_range) return "out of range";
        if (ec != std::errc() || ptr != end || text.empty()) return "not a number";
        return std::nullopt;
    }
    case PrefType::Bool:
        if (text == "true" || text == "1") out->flag = true;
        else if (text == "false" || text == "0") out->flag = false;
        else return "not true, false, 1 or 0";
        return std::nullopt;
    // Any text is a string, so nothing is parsed and the setter is later given the argument
    // itself.
    case PrefType::String: return std::nullopt;
    }
    return "unknown type";
}

// Keeps a plain listing at one line a key.
std::string Escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would count as below
        // 0x20. As an unsigned 195 it passes through unescaped.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        // Doubled so that a real newline, written \n, can be told from a backslash followed by the
        // letter n, written \\n.
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20 || byte == 0x7f) {
                char hex[8];
                // Two digits at least, so byte 7 becomes \x07: four characters and the terminator,
                // which fit the buffer.
                std::snprintf(hex, sizeof hex, "\\x%02x", byte);
                out += hex;
            } else {
                out += c;
            }
        }
    }
    return out;
}

// Entries carry their value as text whatever the type; this gives numbers and flags back their
// JSON type, so an int 3 is listed as 3 and not "3".
nlohmann::json JsonValue(const PrefEntry& entry) {
    switch (entry.type) {
    case PrefType::Int:
    case PrefType::Long: return std::strtoll(entry.value.c_str(), nullptr, 10);
    case PrefType::Float: {
        // The double nearest the float's shortest text, so 0.1f prints as 0.1 and still reads
        // back as the same float.
        const double value = std::strtod(entry.value.c_str(), nullptr);
        if (!std::isfinite(value)) return nullptr;
        return value;
    }
    case PrefType::Bool: return entry.value == "true";
    case PrefType::String: return entry.value;
    }
    return nullptr;
}

void PrintList(const std::vector<PrefEntry>& entries, bool json, std::ostream& out) {
    if (json) {
        // Made an object explicitly: a default json is null, and an empty store has to print {}.
        // The object sorts its keys by name, so the order may differ from the plain listing, which
        // follows the entries.
        nlohmann::json object = nlohmann::json::object();
        for (const auto& entry : entries)
            object[entry.key] = {{"type", Platform::ToString(entry.type)}, {"value", JsonValue(entry)}};
        // Bytes that are not UTF-8 come out as U+FFFD rather than failing the whole listing.
        out << object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        return;
    }
    for (const auto& entry : entries)
        out << Escape(entry.key) << ' ' << Platform::ToString(entry.type) << ' ' << Escape(entry.value) << "\n";
}

// With an error_code, exists does not throw; a path that cannot be checked counts as missing.
bool FileExists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// Passes the store's log lines on to err; true when any was an error.
bool ReportLog(const Platform::EngineLog::Capture& capture, std::ostream& err) {
    bool failed = false;
    // Lines that are neither Info nor Error are printed too but do not fail the command. The loop
    // runs on after an error so that the later lines are shown as well.
    for (const auto& [channel, line] : capture.Lines()) {
        if (channel == Platform::LogChannel::Info) continue;
        err << "roofshot prefs: " << line << "\n";
        failed = failed || channel == Platform::LogChannel::Error;
    }
    return failed;
}

} // namespace

const char* PrefsUsage() { return kUsage; }

int RunPrefsCommand(const std::vector<std::string>& args, const std::filesystem::path& dataDir, std::ostream& out,
                    std::ostream& err) {
    if (args.empty()) return UsageError(err, "missing command");
    const std::string& command = args[0];
    // The empty case has returned above, so the subtraction cannot wrap.
    const size_t operands = args.size() - 1;

    if (command == "help" || command == "--help" || command == "-h") {
        out << kUsage << "\n";
        return 0;
    }

    bool json = false;
    std::optional<PrefType> type;
    Parsed parsed;
    if (command == "list") {
        if (operands == 1 && args[1] == "--json") json = true;
        else if (operands != 0) return UsageError(err, "list takes only --json");
    } else if (command == "get" || command == "delete") {
        if (operands != 1) return UsageError(err, command + " takes one KEY");
    } else if (command == "clear") {
        if (operands != 0) return UsageError(err, "clear takes no arguments");
    } else if (command == "set") {
        if (operands != 3) return UsageError(err, "set takes KEY TYPE VALUE");
        // The type is settled before the value, which is parsed by it. Only set fills type, and
        // the switch on *type further down is reached by set alone.
        type = Platform::ParsePrefType(args[2]);
        if (!type) return UsageError(err, "unknown type \"" + args[2] + "\" (int, long, float, bool or string)");
        if (auto problem = ParseValue(*type, args[3], &parsed))
            return UsageError(err, "\"" + args[3] + "\" is not a valid " + args[2] + " value: " + *problem);
    } else {
        return UsageError(err, "unknown command \"" + command + "\"");
    }

    const std::filesystem::path file = Platform::PrefsFile(dataDir);
    const bool readOnly = command == "list" || command == "get";
    // Without a file, list prints an empty listing and succeeds, while get fails because no key
    // can be there. The commands that write go on and open the store.
    if (readOnly && !FileExists(file)) {
        if (command == "get") return RuntimeError(err, "no key \"" + args[1] + "\"");
        PrintList({}, json, out);
        return 0;
    }

    // Has to exist before Open, so that what the store logs while opening is caught too.
    Platform::EngineLog::Capture capture;
    auto opened = PrefsStore::Open(file);
    if (!opened && readOnly && FileExists(file)) {
        // Reading needs no write access: a database in a read-only directory can still be listed
        // (a damaged one has been moved aside above and is not found here).
        if (auto readable = PrefsStore::Open(file, Platform::PrefsAccess::ReadOnly)) opened = std::move(readable);
    }
    if (!opened) {
        ReportLog(capture, err);
        return RuntimeError(err, opened.Error());
    }
    const std::unique_ptr<PrefsStore> store = std::move(opened).Value();

    if (command == "list") {
        auto entries = store->List();
        // Checked before printing: a listing that logged an error puts nothing on out, so a script
        // does not take part of it for the whole.
        if (ReportLog(capture, err)) return 1;
        PrintList(entries, json, out);
        return 0;
    }
    if (command == "get" || command == "delete") {
        const std::string& key = args[1];
        // delete looks the key up first as well, so a key that is not there gives exit code 1
        // rather than a silent success.
        auto entry = store->Get(key);
        if (!entry) {
            ReportLog(capture, err);
            return RuntimeError(err, "no key \"" + key + "\"");
        }
        if (command == "get") out << entry->value << "\n";
        else store->DeleteKey(key);
    } else if (command == "clear") {
        store->DeleteAll();
    } else {
        const std::string& key = args[1];
        // The cast to int32_t loses nothing, as ParseValue has already held an int to that range.
        switch (*type) {
        case PrefType::Int: store->SetInt(key, static_cast<int32_t>(parsed.integer)); break;
        case PrefType::Long: store->SetLong(key, parsed.integer); break;
        case PrefType::Float: store->SetFloat(key, parsed.real); break;
        case PrefType::Bool: store->SetBool(key, parsed.flag); break;
        case PrefType::String: store->SetString(key, args[3]); break;
        }
    }
    // A failed write is noticed here, through the error line it logged. For get this comes after
    // the value was printed, so the exit code can be 1 with the value on out.
    return ReportLog(capture, err) ? 1 : 0;
}

} // namespace Roofshot::App
