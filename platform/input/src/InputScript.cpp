/*
 * Turns the text of an input script into a list of timed events, or into a list of error messages.
 * Load reads a whole file and passes its text to Parse, which cuts it into lines and fields and
 * appends one event or one error per line that isn't blank. A bad line is skipped and parsing goes
 * on, so one run can report several mistakes. A single error still empties the event list at the
 * end, so a caller never gets half a script.
 */
#include "platform/input/InputScript.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include "platform/core/NumberText.h"

namespace Platform {

namespace {

// '\r' counts as space, so files with CRLF line ends parse although lines are cut at '\n' alone.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Up to five fields (a fifth only tells that there are too many).
size_t SplitFields(std::string_view line, std::string_view (&fields)[5]) {
    size_t count = 0, i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsSpace(line[i])) ++i;
        if (i >= line.size()) break;
        const size_t start = i;
        while (i < line.size() && !IsSpace(line[i])) ++i;
        // Later fields are counted but not stored, so the result can exceed 5. The stored views
        // point into the caller's text.
        if (count < 5) fields[count] = line.substr(start, i - start);
        ++count;
    }
    return count;
}

bool ParseNumber(std::string_view text, double& out) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = Platform::FloatFromChars(text.data(), end, out);
    // The whole field has to be a number: "1.5s" stops at the 's' and is refused. NaN must be
    // refused here because the later `time < 0` test is false for it.
    return ec == std::errc() && ptr == end && std::isfinite(out);
}

std::string Quote(std::string_view text) { return "\"" + std::string(text) + "\""; }

} // namespace

std::string InputScript::ErrorText() const {
    std::string text;
    for (const auto& e : errors) {
        text += e;
        text += '\n';
    }
    return text;
}

InputScript InputScript::Parse(std::string_view text, std::string_view sourceName) {
    InputScript script;
    auto fail = [&](int line, const std::string& message) {
        script.errors.push_back(std::string(sourceName) + ":" + std::to_string(line) + ": " + message);
    };

    bool pressed = false;
    int pressLine = 0;
    double lastTime = 0;
    // 0 means no event was accepted yet, since line numbers start at 1.
    int lastTimeLine = 0;
    int lineNumber = 0;
    // Times never go back: true, with the error logged, when this line's would.
    auto OutOfOrder = [&](double time, std::string_view seconds) {
        // Equal times pass, so events may share a moment: after 0.5, another 0.5 is fine and 0.4
        // is an error.
        if (lastTimeLine == 0 || time >= lastTime) return false;
        std::ostringstream message;
        message << "time " << seconds << " is earlier than " << lastTime << " on line " << lastTimeLine;
        fail(lineNumber, message.str());
        return true;
    };
    size_t pos = 0;
    // `<=` lets the piece after the last newline through, even when empty; setting pos to size + 1
    // then ends the loop. For "a\nb" pos goes 0, 2, 4.
    while (pos <= text.size()) {
        const size_t newline = text.find('\n', pos);
        std::string_view line = text.substr(pos, newline == std::string_view::npos ? std::string_view::npos : newline - pos);
        pos = newline == std::string_view::npos ? text.size() + 1 : newline + 1;
        ++lineNumber;
        // Cut before splitting, so the words of a comment don't count as fields.
        if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);

        std::string_view fields[5];
        const size_t count = SplitFields(line, fields);
        if (count == 0) continue;
        if (count != 2 && count != 4) {
            fail(lineNumber, "expected 4 fields \"<seconds> <down|move|up> <x> <y>\", got " + std::to_string(count));
            continue;
        }

        // Pointer lines leave `lifecycle` at its default, which has to be None for the player to
        // treat them as pointer input.
        ScriptedPointerEvent e;
        e.line = lineNumber;
        if (!ParseNumber(fields[0], e.time)) {
            fail(lineNumber, "seconds " + Quote(fields[0]) + " is not a number");
            continue;
        }
        if (e.time < 0) {
            fail(lineNumber, "seconds must not be negative, got " + std::string(fields[0]));
            continue;
        }
        if (count == 2) {
            if (fields[1] == "pause") e.lifecycle = ScriptedLifecycle::Pause;
            else if (fields[1] == "resume") e.lifecycle = ScriptedLifecycle::Resume;
            else if (fields[1] == "focus") e.lifecycle = ScriptedLifecycle::Focus;
            else if (fields[1] == "unfocus") e.lifecycle = ScriptedLifecycle::Unfocus;
            else if (fields[1] == "back") e.lifecycle = ScriptedLifecycle::Back;
            else if (fields[1] == "f1") e.lifecycle = ScriptedLifecycle::DeveloperKey;
            else {
                fail(lineNumber, "unknown event " + Quote(fields[1]) + "; expected pause, resume, focus, unfocus, back or f1");
                continue;
            }
            // Both kinds of event share one timeline. A refused line leaves lastTime alone: with
            // times 2, 1, 3 only the second is reported, as 3 is compared with 2.
            if (OutOfOrder(e.time, fields[0])) continue;
            lastTime = e.time;
            lastTimeLine = lineNumber;
            script.events.push_back(e);
            continue;
        }
        if (fields[1] == "down") e.phase = PointerPhase::Down;
        else if (fields[1] == "move") e.phase = PointerPhase::Move;
        else if (fields[1] == "up") e.phase = PointerPhase::Up;
        else {
            fail(lineNumber, "unknown event " + Quote(fields[1]) + "; expected down, move or up");
            continue;
        }
        double x = 0, y = 0;
        if (!ParseNumber(fields[2], x)) {
            fail(lineNumber, "x " + Quote(fields[2]) + " is not a number");
            continue;
        }
        if (!ParseNumber(fields[3], y)) {
            fail(lineNumber, "y " + Quote(fields[3]) + " is not a number");
            continue;
        }
        e.topLeft = {static_cast<float>(x), static_cast<float>(y)};

        if (OutOfOrder(e.time, fields[0])) continue;
        // Only accepted lines change `pressed`, so a down refused for a bad coordinate also makes
        // its up an error. Moves need no press, and lifecycle events don't release one.
        if (e.phase == PointerPhase::Down && pressed) {
            fail(lineNumber, "down while the pointer is already down (since line " + std::to_string(pressLine) + ")");
            continue;
        }
        if (e.phase == PointerPhase::Up && !pressed) {
            fail(lineNumber, "up while the pointer is not down");
            continue;
        }
        if (e.phase == PointerPhase::Down) {
            pressed = true;
            pressLine = lineNumber;
        } else if (e.phase == PointerPhase::Up) {
            pressed = false;
        }
        lastTime = e.time;
        lastTimeLine = lineNumber;
        script.events.push_back(e);
    }
    if (!script.errors.empty()) script.events.clear();
    return script;
}

InputScript InputScript::Load(const std::filesystem::path& path) {
    std::error_code ec;
    std::ifstream in(path, std::ios::binary);
    // A directory can open as a stream on some platforms, hence the separate test. With `ec` a
    // failed lookup yields false instead of throwing.
    if (!in || std::filesystem::is_directory(path, ec)) {
        InputScript script;
        script.errors.push_back(path.string() + ": cannot read the input script");
        return script;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) {
        InputScript script;
        script.errors.push_back(path.string() + ": cannot read the input script");
        return script;
    }
    // The temporary string lives until Parse returns, which is long enough because messages copy
    // the text they quote.
    return Parse(buffer.str(), path.string());
}

} // namespace Platform
