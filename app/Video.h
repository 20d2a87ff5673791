#pragma once
// --video: frames go to the ffmpeg command as raw RGB through a pipe and come out as H.264 in an
// MP4. ffmpeg is started with a fixed argument vector (no shell), so no file name is ever parsed
// as a command.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include <sys/types.h>

namespace Roofshot::App {

class VideoEncoder {
public:
    // Starts ffmpeg writing `file` at `fps` frames a second of width x height RGB frames (odd
    // sides are padded to even ones, as H.264 in 4:2:0 needs).
    static std::unique_ptr<VideoEncoder> Start(const std::filesystem::path& file, int width, int height, int fps,
                                               std::string& error);
    ~VideoEncoder();

    // One frame: width * height * 3 bytes, top row first.
    bool Write(const std::vector<uint8_t>& rgb, std::string& error);
    // Closes the pipe and waits for ffmpeg; false (and why) when it failed.
    bool Finish(std::string& error);
    int64_t FramesWritten() const { return _frames; }

private:
    VideoEncoder() = default;
    int _pipe = -1;
    pid_t _pid = -1;
    size_t _frameBytes = 0;
    int64_t _frames = 0;
    std::filesystem::path _file;
};

// Which engine frames become video frames: video frame k (from 0) shows the first engine frame
// whose unscaled time reaches (k + 1) / fps, repeated where the engine runs slower than the
// video; S seconds of play give S * fps frames.
class VideoClock {
public:
    explicit VideoClock(int fps) : _fps(fps) {}
    // Video frames owed after an engine frame that ends at `unscaledTime` seconds.
    int64_t FramesDue(double unscaledTime) const;
    void Emitted(int64_t count) { _emitted += count; }

private:
    int _fps;
    int64_t _emitted = 0;
};

// A width x height RGB frame cropped or padded with black, centred, to toWidth x toHeight (a
// window resized during a video keeps the video's size).
std::vector<uint8_t> FitRgb(const std::vector<uint8_t>& rgb, int width, int height, int toWidth, int toHeight);

// Replaces the video's audio with a WAV file's (AAC), keeping the video stream as it is.
bool MuxAudio(const std::filesystem::path& video, const std::filesystem::path& wav, std::string& error);

// Runs a program with the given arguments (argv[0] looked up on PATH), its stdout and stderr into
// `output`; the exit status, or -1 when it could not start.
int RunProgram(const std::vector<std::string>& args, std::string* output = nullptr);

} // namespace Roofshot::App
