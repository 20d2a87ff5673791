// Writes an increasing counter into a preferences database as fast as it can, for the kill test.
//
//   prefs_writer DB [COUNT]
//
// Continues from the highest counter already stored, writes round after round under
// "kill.int", "kill.long", "kill.float" and "kill.string" (in that order), and after each write
// returns prints "<key> <counter>" to stdout, unbuffered (a failed write is logged to stderr and
// ends the program with 1 instead). Without COUNT it runs until killed.
#include "platform/core/EngineLog.h"
#include "platform/os/Preferences.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Long values sit above 2^32 and strings span several pages, so a kill can land in the middle
// of a multi-page commit.
constexpr int64_t kLongOffset = int64_t{1} << 33;
constexpr size_t kStringPadding = 6000;

bool writeFailed = false;

bool Report(const char* key, int64_t counter) {
    if (writeFailed) return false;
    std::string line = std::string(key) + " " + std::to_string(counter) + "\n";
    const char* data = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, left);
        if (written <= 0) return false;
        data += written;
        left -= static_cast<size_t>(written);
    }
    return true;
}

int64_t StoredCounter(const Platform::PrefsStore& store) {
    int64_t counter = 0;
    counter = std::max<int64_t>(counter, store.GetInt("kill.int"));
    counter = std::max<int64_t>(counter, store.GetLong("kill.long") - kLongOffset);
    counter = std::max<int64_t>(counter, static_cast<int64_t>(store.GetFloat("kill.float")));
    const std::string text = store.GetString("kill.string");
    int64_t fromText = 0;
    std::from_chars(text.data(), text.data() + text.size(), fromText);
    return std::max(counter, fromText);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: prefs_writer DB [COUNT]\n");
        return 2;
    }
    int64_t rounds = -1;
    if (argc == 3) {
        const std::string text = argv[2];
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), rounds);
        if (ec != std::errc() || ptr != text.data() + text.size() || rounds < 0) {
            std::fprintf(stderr, "prefs_writer: bad COUNT \"%s\"\n", argv[2]);
            return 2;
        }
    }

    Platform::EngineLog::SetSink([](Platform::LogChannel channel, const std::string& line) {
        std::fprintf(stderr, "prefs_writer: %s: %s\n", Platform::ToString(channel), line.c_str());
        if (channel == Platform::LogChannel::Error) writeFailed = true;
    });

    auto opened = Platform::PrefsStore::Open(argv[1]);
    if (!opened) {
        std::fprintf(stderr, "prefs_writer: %s\n", opened.Error().c_str());
        return 1;
    }
    const std::unique_ptr<Platform::PrefsStore> store = std::move(opened).Value();

    const std::string padding(kStringPadding, '.');
    const int64_t first = StoredCounter(*store) + 1;
    for (int64_t counter = first; rounds < 0 || counter < first + rounds; ++counter) {
        store->SetInt("kill.int", static_cast<int32_t>(counter));
        if (!Report("kill.int", counter)) return 1;
        store->SetLong("kill.long", counter + kLongOffset);
        if (!Report("kill.long", counter)) return 1;
        store->SetFloat("kill.float", static_cast<float>(counter)); // exact below 2^24
        if (!Report("kill.float", counter)) return 1;
        store->SetString("kill.string", std::to_string(counter) + padding);
        if (!Report("kill.string", counter)) return 1;
    }
    return 0;
}
