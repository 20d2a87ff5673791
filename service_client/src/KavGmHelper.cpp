/*
 * Reads the tracker's replies, prepares text for the log and makes idempotency keys.
 * GetServerReturnCode is the core: it turns a reply into a dictionary and a code, and sends reply
 * text through ForLog, which hides the shared secret with Redacted before shortening.
 * SetSecretToHide has to run before the first such log line, as nothing is hidden while the secret
 * is empty.
 */
#include "service_client/KavGmHelper.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <random>

#include "TextForm.h"
#include "foundation/Json.h"
#include "platform/core/Engine.h"

namespace KavroGM {

namespace {
struct SecretOfTheRun {
    std::string text;
};
std::string& Secret() { return Platform::Service<SecretOfTheRun>().text; }
} // namespace

KavroLog::KavLog& KavGmHelper::Log() {
    static KavroLog::KavLog log("KavGmHelper", KavroLog::DebugLevels::Info);
    return log;
}

void KavGmHelper::SetSecretToHide(std::string secret) { Secret() = std::move(secret); }

std::string KavGmHelper::Redacted(std::string_view text) {
    const std::string& secret = Secret();
    std::string out(text);
    if (secret.empty()) return out;
    // The search goes on after the three inserted characters. A secret of "*" would otherwise
    // match its own replacement for ever.
    for (size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 3))
        out.replace(at, secret.size(), "***");
    return out;
}

std::string KavGmHelper::ForLog(std::string_view text) {
    // The window is wider than the limit by the length of the secret. With a limit of 100 and a
    // secret of 10 bytes at offset 95, the 110 bytes hold it whole, so it is replaced before the
    // cut.
    std::string out = Redacted(text.substr(0, MaxLoggedText + Secret().size()));
    const bool cut = out.size() > MaxLoggedText || text.size() > MaxLoggedText + Secret().size();
    if (out.size() > MaxLoggedText) out.resize(MaxLoggedText);
    for (char& c : out)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') || c == 0x7F) c = '?';
    if (cut) out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

bool KavGmHelper::GetServerResult(const std::string& response, std::optional<KavGmParameters>& result) {
    return GetServerReturnCode(response, result) == 0;
}

int32_t KavGmHelper::GetServerReturnCode(const std::string& response, std::optional<KavGmParameters>& result) {
    KavroUtils::JsonValue parsed = KavroUtils::Json::Deserialize(response);
    result.reset();
    if (auto* map = parsed.AsDictionary()) result = std::move(*map);

    // A reply without a dictionary, without the code or with an unreadable code ends as -1.
    // Callers can still read result after a nonzero code, except after a null code, which empties
    // it.
    int32_t code = -1;
    const KavroUtils::JsonValue* raw = nullptr;
    if (result) {
        if (auto it = result->find("ServerReturnCode"); it != result->end()) raw = &it->second;
    }
    if (raw && raw->IsNull()) {
        // A null code has no text form to read.
        Log().Error("Response CAN NOT be parsed: " + ForLog(response));
        result.reset();
        return -1;
    }
    if (raw) {
        if (auto parsedCode = Detail::ParseInt32(Detail::TextForm(*raw))) {
            code = *parsedCode;
            if (code == 0) return 0;
        }
    }
    std::string line = "Server Error! ServerReturnCode: " + std::to_string(code);
    if (raw) line += " result[\"ServerReturnCode\"] = " + ForLog(Detail::TextForm(*raw));
    Log().Error(line);
    return code;
}

std::string KavGmHelper::NewIdempotencyKey() {
    std::array<uint32_t, 4> words{};
    try {
        std::random_device device;
        for (uint32_t& word : words) word = device();
    } catch (const std::exception&) {
        // No entropy source: a generator seeded from the clock once, then drawn on, still gives
        // keys that do not repeat within this installation.
        static std::mt19937_64 generator(static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
                                         static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
        for (uint32_t& word : words) word = static_cast<uint32_t>(generator() >> 16);
    }
    // Four words of eight hex digits make 32 characters, plus the terminating zero.
    char text[33];
    std::snprintf(text, sizeof text, "%08x%08x%08x%08x", words[0], words[1], words[2], words[3]);
    return text;
}

} // namespace KavroGM
