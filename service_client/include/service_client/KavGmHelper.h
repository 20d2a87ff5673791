#pragma once
// The check every tracker response goes through: a JSON object whose "ServerReturnCode" is 0.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/JsonValue.h"
#include "foundation/KavLog.h"

namespace KavroGM {

// The parsed body of a tracker response.
using KavGmParameters = KavroUtils::JsonValue::Dictionary;

class KavGmHelper {
public:
    KavGmHelper() = delete;

    // True when the text is a JSON object whose "ServerReturnCode" reads as the integer 0.
    // `result` receives the parsed object, or nothing when the text is not one.
    static bool GetServerResult(const std::string& response, std::optional<KavGmParameters>& result);
    // The code GetServerResult judges by, with the same log lines: what the text form of
    // "ServerReturnCode" reads as, or -1 when the text is not a JSON object or the code is
    // missing or does not read as a 32-bit integer.
    static int32_t GetServerReturnCode(const std::string& response, std::optional<KavGmParameters>& result);

    // The request header that lets the tracker apply a write once however often it arrives.
    static constexpr const char* IdempotencyKeyHeader = "Idempotency-Key";
    // A new key for it: 128 random bits as 32 lower-case hex digits, from the system's entropy
    // source (never the game's seeded random numbers, which stay the game's alone).
    static std::string NewIdempotencyKey();

    // The game's secret key never reaches a log line: texts that are logged pass through here.
    static void SetSecretToHide(std::string secret);
    static std::string Redacted(std::string_view text);
    // A server text as a log line shows it: redacted, control characters other than line breaks
    // and tabs as '?', and cut after MaxLoggedText bytes.
    static std::string ForLog(std::string_view text);
    static constexpr size_t MaxLoggedText = 2000;

    static KavroLog::KavLog& Log();
};

} // namespace KavroGM
