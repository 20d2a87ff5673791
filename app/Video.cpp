/*
 * Feeds raw frames to an ffmpeg child process through a pipe, and runs ffmpeg a second time to add
 * sound. Start opens the pipe and the process, Write sends whole frames, and Finish closes the
 * pipe and collects the exit status. VideoClock tells how many video frames are owed, and FitRgb
 * brings a frame to the size the encoder was started with. MuxAudio works on a finished file, so
 * it belongs after Finish.
 */
#include "Video.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Roofshot::App {

namespace fs = std::filesystem;

namespace {

// Spawns args with stdin from `stdinFd` (or /dev/null) and stdout+stderr to `outFd` (or
// inherited); -1 when it cannot start. Our pipe ends are close-on-exec, so the child keeps none.
pid_t Spawn(const std::vector<std::string>& args, int stdinFd, int outFd) {
#ifdef __EMSCRIPTEN__
    (void)args, (void)stdinFd, (void)outFd;
    errno = ENOSYS; // a page starts no programs: --video is for the desktop
    return -1;
#else
    // The pointers refer to the strings in `args`, which outlive the call. The list must end with
    // a null pointer.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made by dup2 is not close-on-exec, so descriptor 0 survives in the child while the
    // original pipe end closes.
    if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
        posix_spawn_file_actions_adddup2(&actions, outFd, 2);
    }
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
#endif
}

// Collects the child so no zombie remains. A wait interrupted by a signal is retried; a child
// killed by a signal gives -1, not an exit status.
int Wait(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int RunProgram(const std::vector<std::string>& args, std::string* output) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = Spawn(args, -1, fds[1]);
    // Our copy of the write end must go before reading, or read would never see the end of the
    // output. It also ends the loop at once when the program could not start.
    close(fds[1]);
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) text.append(buffer, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    close(fds[0]);
    if (output) *output = std::move(text);
    // Waiting comes after the pipe is drained: a child blocked on a full pipe would never exit.
    return pid < 0 ? -1 : Wait(pid);
}

std::unique_ptr<VideoEncoder> VideoEncoder::Start(const fs::path& file, int width, int height, int fps, std::string& error) {
    // A failed ffmpeg must turn into an error here, not kill the game with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    std::error_code ec;
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot open a pipe to ffmpeg: ") + std::strerror(errno);
        return nullptr;
    }
    // The frames carry no header, so size, pixel format and rate must be given before the input.
    // The pad filter rounds each side up to even: 101 x 75 becomes 102 x 76.
    const std::vector<std::string> args = {
        "ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
        "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", std::to_string(width) + "x" + std::to_string(height),
        "-r", std::to_string(fps), "-i", "pipe:0",
        "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2",
        "-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p",
        "-movflags", "+faststart", "-f", "mp4", file.string()};
    // -nostdin only stops ffmpeg reading keys from the terminal; the frames still come on pipe:0.
    const pid_t pid = Spawn(args, fds[0], -1);
    // Only ffmpeg may hold the read end. If we kept a copy, writing after its death would block on
    // a full pipe instead of failing.
    close(fds[0]);
    if (pid < 0) {
        close(fds[1]);
        error = "cannot start ffmpeg (is it installed? scripts/bootstrap installs it)";
        return nullptr;
    }
    auto encoder = std::unique_ptr<VideoEncoder>(new VideoEncoder());
    encoder->_pipe = fds[1];
    encoder->_pid = pid;
    // Widened before multiplying, so the product is not computed in int. 1080 x 1920 gives
    // 6,220,800 bytes.
    encoder->_frameBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    encoder->_file = file;
    return encoder;
}

// Covers an encoder dropped without Finish; after an explicit Finish this does nothing.
VideoEncoder::~VideoEncoder() {
    std::string ignored;
    Finish(ignored);
}

// A pipe may take only part of a frame per call, so the loop continues from `done`. The size check
// matters because ffmpeg splits the stream by byte count alone: one short frame would shift all
// later ones.
bool VideoEncoder::Write(const std::vector<uint8_t>& rgb, std::string& error) {
    if (_pipe < 0) {
        error = "the video " + _file.string() + " is closed";
        return false;
    }
    if (rgb.size() != _frameBytes) {
        error = "a video frame of the wrong size";
        return false;
    }
    size_t done = 0;
    while (done < rgb.size()) {
        const ssize_t n = write(_pipe, rgb.data() + done, rgb.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "ffmpeg stopped taking frames for " + _file.string();
            return false;
        }
        done += static_cast<size_t>(n);
    }
    ++_frames;
    return true;
}

// The pipe is closed first because end of input is what makes ffmpeg complete the file and exit;
// waiting with it open would hang. A repeated call returns true, even if the first one failed, so
// keep the first result.
bool VideoEncoder::Finish(std::string& error) {
    if (_pid < 0) return true;
    if (_pipe >= 0) close(_pipe);
    _pipe = -1;
    const int status = Wait(_pid);
    _pid = -1;
    if (status != 0) {
        error = "ffmpeg failed writing " + _file.string() + " (exit status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

int64_t VideoClock::FramesDue(double unscaledTime) const {
    // The small addition absorbs rounding: 0.29 * 100 comes out just under 29 and would otherwise
    // lose a frame. At 30 fps, 0.1 s with 1 frame emitted leaves 2 due. The count moves only when
    // the caller reports through Emitted.
    const int64_t target = static_cast<int64_t>(std::floor(unscaledTime * _fps + 1e-6));
    return target > _emitted ? target - _emitted : 0;
}

std::vector<uint8_t> FitRgb(const std::vector<uint8_t>& rgb, int width, int height, int toWidth, int toHeight) {
    std::vector<uint8_t> out(static_cast<size_t>(toWidth) * static_cast<size_t>(toHeight) * 3, 0);
    // A buffer too short for its stated size gives an all-black frame instead of a read past its
    // end.
    if (rgb.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 3) return out;
    // Negative offsets crop, positive ones pad. From width 100 to 60, dx is -20 and source columns
    // 20 to 79 are kept; from 60 to 100, dx is 20 and the picture fills columns 20 to 79.
    const int dx = (toWidth - width) / 2, dy = (toHeight - height) / 2; // where the source's corner lands
    for (int y = 0; y < toHeight; ++y) {
        const int sy = y - dy;
        if (sy < 0 || sy >= height) continue;
        const int x0 = std::max(0, dx), x1 = std::min(toWidth, dx + width);
        if (x0 >= x1) continue;
        std::copy_n(rgb.begin() + (static_cast<ptrdiff_t>(sy) * width + (x0 - dx)) * 3, (x1 - x0) * 3,
                    out.begin() + (static_cast<ptrdiff_t>(y) * toWidth + x0) * 3);
    }
    return out;
}

bool MuxAudio(const fs::path& video, const fs::path& wav, std::string& error) {
    // The result goes to a temporary file beside the video, since ffmpeg cannot write the file it
    // is reading. The silent video stays intact until the rename replaces it.
    const fs::path temp = video.string() + ".mux.mp4";
    std::string output;
    const int status = RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", video.string(),
                                   "-i", wav.string(), "-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy", "-c:a", "aac",
                                   "-b:a", "160k", "-shortest", "-movflags", "+faststart", "-f", "mp4", temp.string()},
                                  &output);
    std::error_code ec;
    if (status != 0) {
        fs::remove(temp, ec);
        // Only the first line of ffmpeg's output is quoted, to keep the message on one line.
        error = "ffmpeg could not add the sound " + wav.string() + " to " + video.string() +
                (output.empty() ? std::string() : ": " + output.substr(0, output.find('\n')));
        return false;
    }
    fs::rename(temp, video, ec);
    if (ec) {
        error = "cannot replace " + video.string() + ": " + ec.message();
        return false;
    }
    return true;
}

} // namespace Roofshot::App
