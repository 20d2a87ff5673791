/*
 * Sends each log line to one process-wide sink, or to stderr when none is set. A Capture makes
 * itself the sink, stores the lines, and puts the previous sink back when it is destroyed, so
 * nested captures must end in the reverse order of their creation.
 */
#include "platform/core/EngineLog.h"

#include <cstdio>

namespace Platform {

namespace {
EngineLog::Sink& CurrentSink() {
    static EngineLog::Sink sink;
    return sink;
}
} // namespace

const char* ToString(LogChannel channel) {
    switch (channel) {
    case LogChannel::Info: return "info";
    case LogChannel::Warning: return "warning";
    case LogChannel::Error: return "error";
    }
    // Reached only by a value outside the enumeration.
    return "info";
}

void EngineLog::Info(std::string_view line) { Write(LogChannel::Info, line); }
void EngineLog::Warning(std::string_view line) { Write(LogChannel::Warning, line); }
void EngineLog::Error(std::string_view line) { Write(LogChannel::Error, line); }

void EngineLog::Write(LogChannel channel, std::string_view line) {
    auto& sink = CurrentSink();
    std::string text(line);
    // A sink replaces stderr; the line does not go to both.
    if (sink) {
        sink(channel, text);
        return;
    }
    const char* tag = channel == LogChannel::Error ? "error: " : channel == LogChannel::Warning ? "warning: " : "";
    std::fprintf(stderr, "%s%s\n", tag, text.c_str());
}

// Hands the old sink to the caller, who can restore it later; an empty sink brings back stderr.
EngineLog::Sink EngineLog::SetSink(Sink sink) {
    auto previous = std::move(CurrentSink());
    CurrentSink() = std::move(sink);
    return previous;
}

EngineLog::Capture::Capture() {
    // The sink holds this object's address, so the capture must not move while installed. An outer
    // capture receives nothing while an inner one is active.
    _previous = SetSink([this](LogChannel c, const std::string& l) { _lines.emplace_back(c, l); });
}

EngineLog::Capture::~Capture() { SetSink(std::move(_previous)); }

std::vector<std::string> EngineLog::Capture::On(LogChannel channel) const {
    std::vector<std::string> out;
    for (const auto& [c, l] : _lines)
        if (c == channel) out.push_back(l);
    return out;
}

bool EngineLog::Capture::Contains(std::string_view text) const {
    for (const auto& entry : _lines)
        if (entry.second.find(text) != std::string::npos) return true;
    return false;
}

bool EngineLog::Capture::Contains(LogChannel channel, std::string_view text) const {
    for (const auto& [c, l] : _lines)
        if (c == channel && l.find(text) != std::string::npos) return true;
    return false;
}

} // namespace Platform
