/*
 * Turns a run into lines of JSON and back. The writer puts out the header when it is opened, then
 * one line a frame and last the end line; the parser expects them in that order and returns either
 * a whole replay or an error. The reading helpers throw the bare problem, and Parse catches it and
 * adds the source name and line number. Optional frame fields are written only when they say
 * something, and a missing one keeps its default on reading.
 */
#include "Replay.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace Roofshot::App {

namespace {

using nlohmann::json;

constexpr const char* FormatName = "roofshot-replay";
// In lines: up to 29 finished frames can still wait in the stream's buffer when a run crashes.
constexpr int FlushEvery = 30;

// The words have to match what Platform::ToString gives for a phase, because ReplayWriter::Frame
// writes them with it.
std::optional<Platform::PointerPhase> ParsePhase(const std::string& text) {
    if (text == "down") return Platform::PointerPhase::Down;
    if (text == "move") return Platform::PointerPhase::Move;
    if (text == "up") return Platform::PointerPhase::Up;
    return std::nullopt;
}

json HeaderJson(const ReplayHeader& header) {
    // An explicit array, so that a run without preferences writes [] and not null. Each value goes
    // out as text beside its type, and ParseHeader insists on strings for both.
    json prefs = json::array();
    for (const auto& entry : header.prefs)
        prefs.push_back({{"key", entry.key}, {"type", Platform::ToString(entry.type)}, {"value", entry.value}});
    return {{"format", FormatName},         {"format_version", ReplayFormatVersion},
            {"game_version", header.gameVersion}, {"seed", header.seed},
            {"width", header.width},        {"height", header.height},
            {"windowed", header.windowed},  {"prefs", prefs}};
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// A number of the file as a T, checked before it is converted: the reader would cast 1e10 to an
// int or 1e19 to an int64 (undefined), and 2^32 + 720 to an int as 720. Whole numbers may be
// written as integers or as floats with no fraction (720.0); anything out of T's range is
// refused. Throws std::runtime_error with the problem; the caller adds file and line.
template <typename T>
T Whole(const json& value, const std::string& name) {
    // bool counts as integral in C++, so it is shut out here; Field sends it to the json
    // conversion instead.
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
    using Limits = std::numeric_limits<T>;
    // Asked first because is_number_integer is true for unsigned numbers as well. A value that
    // fails its range test, such as 3000000000 for an int, falls through to the throw at the end.
    if (value.is_number_unsigned()) {
        const uint64_t v = value.get<uint64_t>();
        if (v <= static_cast<uint64_t>(Limits::max())) return static_cast<T>(v);
    } else if (value.is_number_integer()) { // negative
        // The number is below zero here, so only the lower bound needs a test, and an unsigned T
        // refuses it outright.
        const int64_t v = value.get<int64_t>();
        if (Limits::is_signed && v >= static_cast<int64_t>(Limits::min())) return static_cast<T>(v);
    } else if (value.is_number_float()) {
        // For an int the upper bound works out as 2147483648.0, so 2147483647.0 passes and the
        // next whole number does not. For an int64_t the maximum already rounds up to 2^63 as a
        // double and adding 1.0 leaves it there, so 2^63 is refused.
        const double v = value.get<double>();
        if (!std::isfinite(v) || v != std::trunc(v)) throw std::runtime_error(Quoted(name) + " is not a whole number");
        // T's maximum + 1 is a power of two, exact as a double where the maximum itself is not.
        if (v >= static_cast<double>(Limits::min()) && v < static_cast<double>(Limits::max()) + 1.0) return static_cast<T>(v);
    } else {
        throw std::runtime_error(Quoted(name) + " has the wrong type");
    }
    throw std::runtime_error(Quoted(name) + " is out of range");
}

// A number of the file as a float, refused when it is beyond the float range (the cast would be
// undefined).
float Real(const json& value, const std::string& name) {
    if (!value.is_number()) throw std::runtime_error(Quoted(name) + " has the wrong type");
    const double v = value.get<double>();
    // Compared as a double, before the cast: 1e39 is a fine double but beyond the largest float,
    // about 3.4e38.
    if (!std::isfinite(v) || std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max()))
        throw std::runtime_error(Quoted(name) + " is out of range");
    return static_cast<float>(v);
}

// Throws std::runtime_error with the problem; the caller adds file and line.
template <typename T>
T Field(const json& object, const char* name) {
    // T picks the check: whole numbers go through Whole, floats through Real and the rest through
    // the library's conversion, whose exception is replaced by one that names the field.
    auto it = object.find(name);
    if (it == object.end()) throw std::runtime_error(std::string("missing \"") + name + "\"");
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        return Whole<T>(*it, name);
    } else if constexpr (std::is_same_v<T, float>) {
        return Real(*it, name);
    } else {
        try {
            // With T = json this copies the value whatever its type, so Field<json> only proves
            // that the field is there and the caller checks its shape.
            return it->get<T>();
        } catch (const json::exception&) {
            throw std::runtime_error(Quoted(name) + " has the wrong type");
        }
    }
}

ReplayHeader ParseHeader(const json& line) {
    if (!line.is_object() || line.value("format", "") != FormatName) throw std::runtime_error("not a roofshot replay");
    // Checked before the other fields, so that a file of another version is reported as that and
    // not as lacking some field.
    const int version = Field<int>(line, "format_version");
    if (version != ReplayFormatVersion)
        throw std::runtime_error("replay format version " + std::to_string(version) + " is not supported (this game reads " +
                                 std::to_string(ReplayFormatVersion) + ")");
    ReplayHeader header;
    header.gameVersion = Field<std::string>(line, "game_version");
    // json converts a negative number to an unsigned one without a word; a seed is never negative.
    if (!line.contains("seed") || !line["seed"].is_number_unsigned()) throw std::runtime_error("\"seed\" has the wrong type");
    // Read without Whole, so the full uint64_t range is kept but a seed written as 1.0 is refused.
    header.seed = line["seed"].get<uint64_t>();
    header.width = Field<int>(line, "width");
    header.height = Field<int>(line, "height");
    if (header.width < 1 || header.height < 1 || header.width > 8192 || header.height > 8192)
        throw std::runtime_error("the resolution is out of range");
    // The one header field that may be missing; it then counts as false.
    header.windowed = line.value("windowed", false);
    for (const json& entry : Field<json>(line, "prefs")) {
        if (!entry.is_object()) throw std::runtime_error("a preference is not an object");
        auto type = Platform::ParsePrefType(Field<std::string>(entry, "type"));
        if (!type) throw std::runtime_error("unknown preference type");
        header.prefs.push_back({Field<std::string>(entry, "key"), *type, Field<std::string>(entry, "value")});
    }
    return header;
}

ReplayFrame ParseFrame(const json& line, int64_t expected) {
    ReplayFrame frame;
    frame.frame = Field<int64_t>(line, "f");
    // Frames count from 1 without gaps, so a lost, repeated or swapped line is caught where it
    // happens.
    if (frame.frame != expected) throw std::runtime_error("frame " + std::to_string(expected) + " expected, found " + std::to_string(frame.frame));
    frame.dt = Field<float>(line, "dt");
    // The negated comparison is also true for a NaN, which a plain dt < 0 would let through.
    if (!(frame.dt >= 0.0f) || frame.dt > 60.0f) throw std::runtime_error("the frame time is out of range");
    if (line.contains("p")) {
        for (const json& event : Field<json>(line, "p")) {
            // The size is tested before any element is touched. The pointer id must be written as
            // an integer, so 0.0 is refused here although Whole would take it; Whole still holds
            // it to the range of an int.
            if (!event.is_array() || event.size() != 4 || !event[0].is_string() || !event[1].is_number() ||
                !event[2].is_number() || !event[3].is_number_integer())
                throw std::runtime_error("a pointer event is not [phase, x, y, pointer id]");
            auto phase = ParsePhase(event[0].get<std::string>());
            if (!phase) throw std::runtime_error("unknown pointer phase \"" + event[0].get<std::string>() + "\"");
            frame.pointer.push_back({*phase, {Real(event[1], "x"), Real(event[2], "y")}, Whole<int>(event[3], "pointer id")});
        }
    }
    // A missing field leaves the optional empty, which means no change and is not the same as
    // false.
    if (line.contains("focus")) frame.focus = Field<bool>(line, "focus");
    if (line.contains("pause")) frame.pause = Field<bool>(line, "pause");
    if (line.contains("back")) frame.back = Field<bool>(line, "back");
    if (line.contains("dev")) {
        frame.developerKey = Whole<int>(Field<json>(line, "dev"), "dev");
        if (frame.developerKey < 0 || frame.developerKey > 1000) throw std::runtime_error("\"dev\" is not a press count from 0 to 1000");
    }
    if (line.contains("size")) {
        const auto size = Field<json>(line, "size");
        if (!size.is_array()) throw std::runtime_error("\"size\" has the wrong type");
        const auto inRange = [](const json& side) {
            // The type test comes first, so only integers are converted. One too large for int64_t
            // turns negative, 18446744073709551615 into -1, and fails the lower bound.
            return side.is_number_integer() && side.get<int64_t>() >= 1 && side.get<int64_t>() <= 8192;
        };
        if (size.size() != 2 || !inRange(size[0]) || !inRange(size[1]))
            throw std::runtime_error("the screen size is not [width, height] from 1 to 8192");
        frame.size = std::pair<int, int>{size[0].get<int>(), size[1].get<int>()};
    }
    return frame;
}

} // namespace

std::optional<Replay> Replay::Parse(const std::string& text, const std::string& sourceName, std::string& error) {
    std::istringstream in(text);
    std::string lineText;
    int lineNumber = 0;
    Replay replay;
    bool haveHeader = false;
    try {
        while (std::getline(in, lineText)) {
            ++lineNumber;
            // Blank lines are skipped but counted, so the number in an error matches the file. The
            // \r covers files with Windows line ends, as getline removes only the \n.
            if (lineText.find_first_not_of(" \t\r") == std::string::npos) continue;
            // A filled exitReason is the sign that the end line has been read, which is why an
            // empty reason is refused below.
            if (!replay.exitReason.empty()) throw std::runtime_error("nothing may follow the end line");
            json line;
            // out_of_range derives from json::exception, so it has to be caught first; a number
            // like 1e999 raises it.
            try {
                line = json::parse(lineText);
            } catch (const json::out_of_range&) {
                throw std::runtime_error("a number is out of range");
            } catch (const json::exception&) {
                throw std::runtime_error("not a JSON object");
            }
            if (!line.is_object()) throw std::runtime_error("not a JSON object");
            if (!haveHeader) {
                replay.header = ParseHeader(line);
                haveHeader = true;
            } else if (line.contains("end")) {
                replay.exitReason = Field<std::string>(line, "end");
                if (replay.exitReason.empty()) throw std::runtime_error("empty end reason");
                // The frames are already known to be numbered without gaps, so comparing the count
                // is enough to find lines lost just before the end.
                if (Field<int64_t>(line, "frames") != static_cast<int64_t>(replay.frames.size()))
                    throw std::runtime_error("the end line counts another number of frames than the file holds");
            } else {
                replay.frames.push_back(ParseFrame(line, static_cast<int64_t>(replay.frames.size()) + 1));
            }
        }
    } catch (const std::exception& e) {
        error = sourceName + ":" + std::to_string(lineNumber) + ": " + e.what();
        return std::nullopt;
    }
    // Reached with no lines or only blank ones. A header alone is accepted, as a record with no
    // frames and no exit reason.
    if (!haveHeader) {
        error = sourceName + ": empty file, not a roofshot replay";
        return std::nullopt;
    }
    return replay;
}

std::optional<Replay> Replay::Load(const std::filesystem::path& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot read the replay " + file.string();
        return std::nullopt;
    }
    std::ostringstream text;
    // An empty file sets the fail bit on text, but its string is simply empty, and Parse then
    // reports the empty file.
    text << in.rdbuf();
    return Parse(text.str(), file.string(), error);
}

std::unique_ptr<ReplayWriter> ReplayWriter::Open(const std::filesystem::path& file, const ReplayHeader& header, std::string& error) {
    auto writer = std::unique_ptr<ReplayWriter>(new ReplayWriter());
    std::error_code ec;
    // The result in ec is not looked at: if the folder could not be made, opening the file fails
    // next and gives the error. A bare file name has no parent to create.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    writer->_out.open(file, std::ios::trunc | std::ios::binary);
    if (!writer->_out) {
        error = "cannot write the record " + file.string();
        return nullptr;
    }
    writer->_out << HeaderJson(header).dump() << "\n";
    // Flushed at once, so an unwritable file is found before the run starts and a crash in the
    // first frames still leaves a header.
    if (!writer->_out.flush()) {
        error = "cannot write the record " + file.string();
        return nullptr;
    }
    return writer;
}

bool ReplayWriter::Frame(const ReplayFrame& frame) {
    // dt is widened to a double, which is exact, and written with enough digits to read back as
    // the same float.
    json line = {{"f", frame.frame}, {"dt", frame.dt}};
    if (!frame.pointer.empty()) {
        json events = json::array();
        for (const auto& e : frame.pointer) events.push_back({Platform::ToString(e.phase), e.position.x, e.position.y, e.pointerId});
        line["p"] = std::move(events);
    }
    // Tests whether a change was noted, not its value, so a change to false is written too.
    if (frame.focus) line["focus"] = *frame.focus;
    if (frame.pause) line["pause"] = *frame.pause;
    if (frame.back) line["back"] = true;
    if (frame.developerKey > 0) line["dev"] = frame.developerKey;
    if (frame.size) line["size"] = {frame.size->first, frame.size->second};
    _out << line.dump() << "\n";
    if (++_unflushed >= FlushEvery) {
        _unflushed = 0;
        _out.flush();
    }
    // The stream's error state is not cleared, so after one failed write the later calls return
    // false as well. A full disk may show only at the flush, some frames after the line that did
    // not fit.
    return static_cast<bool>(_out);
}

bool ReplayWriter::End(const std::string& exitReason, int64_t frames) {
    _out << json{{"end", exitReason}, {"frames", frames}}.dump() << "\n";
    // Sends out the frames still buffered since the last flush too, so the result covers them
    // along with the end line.
    _out.flush();
    return static_cast<bool>(_out);
}

} // namespace Roofshot::App
