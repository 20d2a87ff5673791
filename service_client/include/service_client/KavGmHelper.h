#pragma once
// The check every tracker response goes through: a JSON object whose "ServerReturnCode" is 0.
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
