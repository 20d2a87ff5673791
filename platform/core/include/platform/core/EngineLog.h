#pragma once
// The engine's console log: three channels (info, warning, error). By default lines go to
// stderr; tests and tools install a sink or capture lines with EngineLog::Capture.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Platform {

enum class LogChannel { Info, Warning, Error };

const char* ToString(LogChannel channel);

class EngineLog {
public:
    using Sink = std::function<void(LogChannel, const std::string&)>;

    static void Info(std::string_view line);
    static void Warning(std::string_view line);
    static void Error(std::string_view line);
    static void Write(LogChannel channel, std::string_view line);

    // Replaces the current sink; returns the previous one. An empty sink restores the default.
    static Sink SetSink(Sink sink);

    // Collects every line written while it lives (and still forwards nothing to stderr).
    class Capture {
    public:
        Capture();
        ~Capture();
        Capture(const Capture&) = delete;
        Capture& operator=(const Capture&) = delete;

        const std::vector<std::pair<LogChannel, std::string>>& Lines() const { return _lines; }
        // Lines of one channel, in order.
        std::vector<std::string> On(LogChannel channel) const;
        bool Contains(std::string_view text) const;
        bool Contains(LogChannel channel, std::string_view text) const;
        void Clear() { _lines.clear(); }

    private:
        std::vector<std::pair<LogChannel, std::string>> _lines;
        Sink _previous;
    };
};

} // namespace Platform
